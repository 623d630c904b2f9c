#!/usr/bin/env bash
# Runs a Windows program under Wine in a prefix private to this build tree (never the
# user's own). The prefix is prepared on first use (wine-prefijo.sh).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
: "${CORVIALTEX_WINEPREFIX:=$here/../build/windows/wineprefix}"
export WINEPREFIX="$CORVIALTEX_WINEPREFIX"
export WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" DISPLAY=
CORVIALTEX_WINEPREFIX="$WINEPREFIX" "$here/wine-prefijo.sh"
exec wine "$@"
