#!/usr/bin/env bash
# Prepares the private Wine prefix (CORVIALTEX_WINEPREFIX, else build/windows/wineprefix) the
# way the agent finds a Windows PC: created once, then given the environment Windows gives
# services. Wine's service manager builds a service's environment from the user's profile and
# sets ProgramData to the public profile folder, where Windows gives every process
# C:\ProgramData; the user's environment, which Wine applies last, sets it back, so that the
# service and the commands share one data folder as they do on Windows.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
: "${CORVIALTEX_WINEPREFIX:=$here/../build/windows/wineprefix}"
export WINEPREFIX="$CORVIALTEX_WINEPREFIX"
export WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" DISPLAY=
marca="$WINEPREFIX/.corvialtex-preparado"
[[ -f $marca ]] && exit 0
wineboot --init >&2
for variable in ProgramData ALLUSERSPROFILE; do
  wine reg add 'HKCU\Environment' /v "$variable" /t REG_SZ /d 'C:\ProgramData' /f >/dev/null
done
# The service manager reads the environment once, when it starts: restart this prefix.
wineserver -k 2>/dev/null || true
wineserver -w 2>/dev/null || true
touch "$marca"
