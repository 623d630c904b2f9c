#!/usr/bin/env bash
# Runs every test: installs what is missing, builds the host build, its sanitizer variants
# (ASan+UBSan, ThreadSanitizer) and the Windows build, and runs each build's tests (the Windows
# ones under Wine, in the build tree's own prefix). Beside the tests, at a lower priority, run
# the checks that need no build of theirs: format and tidy, the fuzz targets over their
# corpora, and the product built again in another folder to the same bytes. Each phase's
# heading tells the seconds spent so far. Exits non-zero when anything failed.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
fase() { echo "== $1 (${SECONDS} s)"; }

presets=(host host-asan host-tsan windows)
for p in "${presets[@]}"; do
  fase "build $p"
  cmake --preset "$p" >/dev/null
  case $p in
    # The sanitizer builds are for their tests; the plain build builds everything else.
    host-*) cmake --build --preset "$p" --target corvialtex_unit_tests corvialtex_pares_tests ;;
    *) cmake --build --preset "$p" ;;
  esac
done

aprobados=0
fallidos=0

# The checks beside the tests: the tests often wait (on Wine, on peers, on sleeps of their
# own), and these take the processor meanwhile, niced so that the tests keep it when they
# need it. Each one's output is shown, and counted, once it is awaited.
declare -A aparte=()
al_lado() {
  local nombre=$1
  shift
  nice -n 10 "$@" >"build/$nombre.log" 2>&1 &
  aparte[$nombre]=$!
}
esperar() {
  local nombre=$1
  fase "$nombre"
  local codigo=0
  wait "${aparte[$nombre]}" || codigo=$?
  cat "build/$nombre.log"
  if [ "$codigo" -eq 0 ]; then
    aprobados=$((aprobados + 1))
  else
    echo "$nombre failed"
    fallidos=$((fallidos + 1))
  fi
}
mkdir -p build
al_lado style bash scripts/check-style.sh
al_lado fuzz bash scripts/fuzz.sh --regresion
al_lado reproducible bash scripts/reproducible.sh

for p in "${presets[@]}"; do
  fase "tests $p"
  log="build/ctest-$p.log"
  ctest --preset "$p" -j "$(nproc)" 2>&1 | tee "$log" || true
  resumen=$(grep -E '^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -n 1 || true)
  if [ -z "$resumen" ]; then
    echo "no test summary from $p"
    fallidos=$((fallidos + 1))
    continue
  fi
  total=$(sed -E 's/.* out of ([0-9]+).*/\1/' <<<"$resumen")
  malos=$(sed -E 's/.*passed, ([0-9]+) tests? failed.*/\1/' <<<"$resumen")
  aprobados=$((aprobados + total - malos))
  fallidos=$((fallidos + malos))
done

esperar style
esperar fuzz
esperar reproducible

fase end
echo "${aprobados} passed, ${fallidos} failed"
[ "$fallidos" -eq 0 ]
