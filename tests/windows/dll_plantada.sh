#!/usr/bin/env bash
# The agent started from a folder that also holds DLLs named as the system DLLs it uses
# (a Downloads folder with a planted winhttp.dll) must take none of them: neither at load time
# nor when it loads them itself later. Each planted DLL ends any process that loads it with
# code 97. Wine would prefer its own builtin DLLs to any file: told to prefer files, as Windows
# has nothing else, it looks in the program's folder first as Windows does.
# Usage: dll_plantada.sh AGENT_EXE PLANTED_DLL (CORVIALTEX_WINEPREFIX: the prepared prefix)
set -euo pipefail
exe=$1
dll=$2
carpeta=$(mktemp -d "$(dirname "$exe")/descargas.XXXXXX")
trap 'rm -rf "$carpeta"' EXIT
cp "$exe" "$carpeta/corvialtex-agent.exe"
for nombre in winhttp bcrypt shell32; do cp "$dll" "$carpeta/$nombre.dll"; done

# "help" reads its command line through SHELL32, which it loads on that first call. Its output
# goes to a file, not to a pipe: the prefix's own processes that this start may launch inherit
# the output and would hold a pipe open until the prefix goes idle.
codigo=0
WINEPREFIX="$CORVIALTEX_WINEPREFIX" WINEARCH=win64 WINEDEBUG=-all DISPLAY='' \
  WINEDLLOVERRIDES="mscoree,mshtml=;winhttp,bcrypt,shell32=n,b" \
  wine "$carpeta/corvialtex-agent.exe" help >"$carpeta/salida.txt" 2>&1 || codigo=$?
salida=$(cat "$carpeta/salida.txt")
if [ "$codigo" -eq 97 ]; then
  echo "the agent loaded a DLL from the folder it was started from"
  exit 1
fi
if [ "$codigo" -ne 0 ] || ! grep -q '^Uso: corvialtex-agent' <<<"$salida"; then
  echo "help failed with code $codigo:"
  echo "$salida"
  exit 1
fi
echo "no DLL taken from $carpeta"
