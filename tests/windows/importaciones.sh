#!/usr/bin/env bash
# The product must be one file: it may import only DLLs that every Windows has.
set -euo pipefail
exe=$1
permitidas='^(kernel32|advapi32|user32|shell32|ole32|oleaut32|msvcrt|winhttp|ws2_32|bcrypt|crypt32|iphlpapi|wbemuuid|secur32|userenv|shlwapi|version|rpcrt4|ntdll)\.dll$'
file "$exe" | grep -q 'PE32+ executable (console) x86-64' || { echo "not a 64-bit console PE: $(file "$exe")"; exit 1; }
malas=0
while read -r dll; do
  if ! tr '[:upper:]' '[:lower:]' <<<"$dll" | grep -Eq "$permitidas"; then
    echo "imports a DLL that Windows does not ship: $dll"
    malas=1
  fi
done < <(x86_64-w64-mingw32-objdump -p "$exe" | sed -n 's/^[[:space:]]*DLL Name: //p')
exit $malas
