#!/usr/bin/env bash
# Builds the libFuzzer targets of the printer protocol parsers with clang (AddressSanitizer
# and UBSan) and runs each from its corpus (replies captured from snmpd and ippeveprinter).
#   scripts/fuzz.sh [runs]      default: 2000000 runs per target
# New inputs that the fuzzer finds go to build/fuzz/corpus-*, not into the repository.
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-2000000}
out=build/fuzz
mkdir -p "$out/generated/base"
sed -e 's/@CORVIALTEX_VERSION@/0.7.0/' -e 's/@CORVIALTEX_SNMP_COMUNIDAD@/public/' -e 's/@[A-Z_]*@//' \
  src/base/ajustes_compilacion.h.in >"$out/generated/base/ajustes_compilacion.h"

flags=(-std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all -Isrc "-I$out/generated")
base=(src/base/error.cpp src/base/formato.cpp src/base/utf.cpp)
clang++ "${flags[@]}" tests/fuzz/snmp_fuzz.cpp src/collector/snmp.cpp "${base[@]}" -o "$out/snmp_fuzz"
clang++ "${flags[@]}" tests/fuzz/ipp_fuzz.cpp src/collector/ipp.cpp "${base[@]}" -o "$out/ipp_fuzz"

for objetivo in snmp ipp; do
  mkdir -p "$out/corpus-$objetivo"
  echo "== fuzz $objetivo: $runs runs"
  "$out/${objetivo}_fuzz" -runs="$runs" -max_len=8192 -print_final_stats=1 \
    "$out/corpus-$objetivo" "tests/fuzz/corpus/$objetivo" 2>&1 | tail -n 12
done
