#!/usr/bin/env bash
# Builds the product a second time from a copy of this tree in another folder and checks
# that it is the same file, byte for byte, as build/windows/corvialtex-agent.exe (the test
# command builds that one first; its unsigned bytes when it was signed), and so is its MSI
# package, build/windows/corvialtex-agent-<version>.msi. Usage: scripts/reproducible.sh
set -euo pipefail
cd "$(dirname "$0")/.."
raiz=$PWD
producto=build/windows/corvialtex-agent.exe
[ -f "$producto" ] || { echo "reproducible: build the windows preset first"; exit 1; }

otra=$(mktemp -d /tmp/corvialtex-otra-carpeta.XXXXXX)
trap 'rm -rf "$otra"' EXIT
# The same sources (committed or not, never what .gitignore leaves out), elsewhere.
git ls-files -z --cached --others --exclude-standard | while IFS= read -r -d '' f; do
  [ -e "$f" ] && printf '%s\0' "$f"
done | tar -C "$raiz" --null -T - -cf - | tar -C "$otra" -xf -
cmake -S "$otra" --preset windows >/dev/null
cmake --build "$otra/build/windows" --target corvialtex-agent corvialtex-msi >/dev/null

# A signed product (cmake/Firmar.cmake) carries the signing time: its unsigned bytes, kept in
# corvialtex-agent.sin-firma.exe, are compared with the other build, which is unsigned.
sin_firma=corvialtex-agent.exe
[ -f build/windows/corvialtex-agent.sin-firma.exe ] && sin_firma=corvialtex-agent.sin-firma.exe

fallos=0
for f in corvialtex-agent.exe corvialtex-agent.exe.debug; do
  propio=$f
  [ "$f" = corvialtex-agent.exe ] && propio=$sin_firma
  if cmp -s "build/windows/$propio" "$otra/build/windows/$f"; then
    echo "reproducible: $propio is the same as $f in $otra ($(stat -c %s "build/windows/$propio") bytes)"
  else
    echo "reproducible: $propio differs from $f in $otra"
    fallos=1
  fi
done
# The package: its unsigned bytes when the build signs it. A signed build's package holds the
# signed program, whose signature holds its time: then it cannot be the other build's.
msi=$(cd "$otra/build/windows" && ls corvialtex-agent-*.msi | grep -v '\.sin-firma\.msi$')
propio=$msi
[ -f "build/windows/${msi%.msi}.sin-firma.msi" ] && propio=${msi%.msi}.sin-firma.msi
if [ "$sin_firma" != corvialtex-agent.exe ]; then
  echo "reproducible: $msi holds the signed program; not compared"
elif [ ! -f "build/windows/$propio" ]; then
  echo "reproducible: build/windows/$propio is missing (build the windows preset)"
  fallos=1
elif cmp -s "build/windows/$propio" "$otra/build/windows/$msi"; then
  echo "reproducible: $propio is the same as $msi in $otra ($(stat -c %s "build/windows/$propio") bytes)"
else
  echo "reproducible: $propio differs from $msi in $otra"
  fallos=1
fi
exit "$fallos"
