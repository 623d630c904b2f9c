#!/usr/bin/env bash
# Whole-process time and peak memory of "corvialtex-agent.exe collect" under Wine, side by
# side with the bare WMI probe (tests/bench/sonda_wmi.cpp), which makes the same WMI queries
# and the same one-second processor sample and nothing else. Both run alternately in one
# Wine prefix of their own whose wineserver stays up for the whole run, after one warm-up
# run each. Then what each WMI call of one probe run took. Usage: scripts/bench-collect.sh [rounds]
set -euo pipefail
cd "$(dirname "$0")/.."
rondas=${1:-7}

cmake --preset windows >/dev/null
cmake --build --preset windows --target corvialtex-agent sonda_wmi >/dev/null

export CORVIALTEX_WINEPREFIX="$PWD/build/windows/wineprefix-bench"
export WINEPREFIX="$CORVIALTEX_WINEPREFIX" WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
# This prefix's wineserver stays up until the end (-k below stops only this one).
wineserver -p 2>/dev/null || true
trap 'wineserver -k 2>/dev/null || true' EXIT
wineboot --init >/dev/null 2>&1

python3 tests/bench/medir.py "$rondas" \
  "collect=scripts/wine-run.sh build/windows/corvialtex-agent.exe collect" \
  "sonda=scripts/wine-run.sh build/windows/tests/bench/sonda_wmi.exe"
echo "una sonda, llamada por llamada:"
scripts/wine-run.sh build/windows/tests/bench/sonda_wmi.exe --tiempos 2>&1 >/dev/null
