#!/usr/bin/env bash
# Runs every test: installs what is missing, builds the host build, its sanitizer variants
# (ASan+UBSan, ThreadSanitizer) and the Windows build, runs each build's tests (the Windows
# ones under Wine, in the build tree's own prefix) while format and tidy are checked, and
# checks that the product builds to the same bytes in another folder. Each phase's heading
# tells the seconds spent so far. Exits non-zero when anything failed.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
fase() { echo "== $1 (${SECONDS} s)"; }

presets=(host host-asan host-tsan windows)
for p in "${presets[@]}"; do
  fase "build $p"
  cmake --preset "$p" >/dev/null
  cmake --build --preset "$p"
done

# The style check reads the sources only: it runs beside the tests, which often wait (on
# Wine, on peers, on sleeps of their own), and reports when they are done.
bash scripts/check-style.sh >build/style.log 2>&1 &
estilo_pid=$!

aprobados=0
fallidos=0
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

fase style
estilo=0
wait "$estilo_pid" || estilo=1
cat build/style.log

fase "fuzz corpora"
if bash scripts/fuzz.sh --regresion; then
  aprobados=$((aprobados + 1))
else
  fallidos=$((fallidos + 1))
fi

fase "reproducible product"
if bash scripts/reproducible.sh; then
  aprobados=$((aprobados + 1))
else
  fallidos=$((fallidos + 1))
fi

[ "$estilo" -eq 0 ] || { echo "style check failed"; fallidos=$((fallidos + 1)); }
fase end
echo "${aprobados} passed, ${fallidos} failed"
[ "$fallidos" -eq 0 ]
