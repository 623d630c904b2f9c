#!/usr/bin/env bash
# The libFuzzer targets of every parser of outside bytes: the printers' SNMP and IPP replies,
# config.json, and the server's answers to the four calls (enrollment, report, support state,
# long poll). Built with clang, AddressSanitizer and UBSan from tests/fuzz into build/fuzz.
#   scripts/fuzz.sh [runs] [target...]  fuzz each target from its corpus (default 2000000 runs);
#                                       new inputs go to build/fuzz/corpus-<target>
#   scripts/fuzz.sh --regresion         every target over its own corpus once, failing on any fault
#   scripts/fuzz.sh --compilar          build the targets only
# Targets: snmp ipp config vincular reporte soporte pedido. A fault leaves its input in
# build/fuzz/hallazgos/<target>/.
set -euo pipefail
cd "$(dirname "$0")/.."
out=build/fuzz
todos=(snmp ipp config vincular reporte soporte pedido)

compilar() {
  local log="$out/compilar.log"
  mkdir -p "$out"
  if ! { cmake -S tests/fuzz -B "$out" -G Ninja -DCMAKE_CXX_COMPILER=clang++ &&
    cmake --build "$out" -j2; } >"$log" 2>&1; then
    tail -n 40 "$log"
    echo "fuzz: no se pudieron compilar los objetivos (ver $log)"
    return 1
  fi
}

# The options of one target: JSON targets get the dictionary of the agent's keys.
opciones() {
  local t=$1
  mkdir -p "$out/hallazgos/$t"
  echo "-max_len=8192 -timeout=25 -artifact_prefix=$out/hallazgos/$t/"
  case $t in snmp | ipp) ;; *) echo "-dict=tests/fuzz/json.dict" ;; esac
}

case ${1:-} in
  --compilar)
    compilar
    ;;
  --regresion)
    compilar
    fallos=0
    for t in "${todos[@]}"; do
      # -runs=0: each input of the corpus once, nothing new.
      # shellcheck disable=SC2046
      if "$out/${t}_fuzz" $(opciones "$t") -runs=0 "tests/fuzz/corpus/$t" >"$out/regresion-$t.log" 2>&1; then
        echo "fuzz $t: $(find "tests/fuzz/corpus/$t" -type f | wc -l) entradas, sin fallos"
      else
        tail -n 30 "$out/regresion-$t.log"
        echo "fuzz $t: FALLO (ver $out/regresion-$t.log)"
        fallos=$((fallos + 1))
      fi
    done
    [ "$fallos" -eq 0 ]
    ;;
  *)
    runs=${1:-2000000}
    shift || true
    objetivos=("$@")
    [ ${#objetivos[@]} -gt 0 ] || objetivos=("${todos[@]}")
    compilar
    for t in "${objetivos[@]}"; do
      mkdir -p "$out/corpus-$t"
      echo "== fuzz $t: $runs runs"
      # shellcheck disable=SC2046
      "$out/${t}_fuzz" $(opciones "$t") -runs="$runs" -print_final_stats=1 \
        "$out/corpus-$t" "tests/fuzz/corpus/$t" 2>&1 | tail -n 12
    done
    ;;
esac
