#!/usr/bin/env bash
# Checks that the sources follow .clang-format and pass .clang-tidy. clang-tidy reads each
# file's flags from a compile database with one entry per file: the host and Windows builds
# configured again, unbatched, into build/tidy-host and build/tidy-windows (configured only).
set -euo pipefail
cd "$(dirname "$0")/.."

mapfile -t fuentes < <(git ls-files --cached --others --exclude-standard '*.cpp' '*.h')
echo "style: clang-format on ${#fuentes[@]} files"
clang-format --dry-run --Werror "${fuentes[@]}"

# Modules depend one way: app -> agent -> collector, client, config, remoto -> plataforma -> base;
# instalador (the MSI package's actions) -> plataforma -> base.
# An include against that direction is a fault even when it compiles.
declare -A permitidos=(
  [base]="base" [plataforma]="plataforma base" [config]="config plataforma base"
  [client]="client plataforma base" [collector]="collector plataforma base" [remoto]="remoto plataforma base"
  [agent]="agent collector client config remoto plataforma base"
  [app]="app agent collector client config remoto plataforma base"
  [instalador]="instalador plataforma base"
)
capas=0
while IFS= read -r linea; do
  archivo=${linea%%:*}
  modulo=$(cut -d/ -f2 <<<"$archivo")
  incluido=$(sed -E 's/.*#include "([a-z_]+)\/.*/\1/' <<<"$linea")
  if [ -n "${permitidos[$modulo]:-}" ] && [ -n "${permitidos[$incluido]:-}" ] &&
    [[ " ${permitidos[$modulo]} " != *" $incluido "* ]]; then
    echo "$archivo: $modulo must not depend on $incluido"
    capas=1
  fi
done < <(git grep -E '^#include "[a-z_]+/' -- 'src/*.cpp' 'src/*.h')
echo "style: module dependencies"
[ "$capas" -eq 0 ] || { echo "style: an include goes against the module order"; exit 1; }

for preset in host windows; do
  cmake --preset "$preset" -B "build/tidy-$preset" -DCORVIALTEX_LOTES=OFF >/dev/null
done

# The portable code and the host platform are checked with the host build's flags; the
# Windows platform, the entry point and the MSI package's actions with the cross build's, as
# clang sees mingw-w64.
mapfile -t portables < <(git ls-files --cached --others --exclude-standard 'src/*.cpp' | grep -v -e '^src/plataforma/windows/' -e '^src/app/main.cpp$' -e '^src/instalador/.*_windows\.cpp$')
mapfile -t windows < <(git ls-files --cached --others --exclude-standard 'src/plataforma/windows/*.cpp' 'src/app/main.cpp' 'src/instalador/*_windows.cpp')
gxx=$(ls -d /usr/lib/gcc/x86_64-w64-mingw32/*-posix/include/c++ | head -n 1)
comunes=(--quiet --extra-arg=-Wno-unknown-warning-option)

echo "style: clang-tidy on ${#portables[@]} portable and ${#windows[@]} Windows files"
{ printf '%s\n' "${portables[@]}" | xargs -P "$(nproc)" -n 4 clang-tidy -p build/tidy-host "${comunes[@]}" 2>&1 || true; } \
  | { grep -v -e 'warnings generated' -e 'warnings and' -e '^Suppressed' -e '^Use -header-filter' || true; } > build/tidy.log
{ printf '%s\n' "${windows[@]}" | xargs -P "$(nproc)" -n 4 clang-tidy -p build/tidy-windows "${comunes[@]}" \
  --extra-arg=--target=x86_64-w64-mingw32 --extra-arg="-isystem$gxx" \
  --extra-arg="-isystem$gxx/x86_64-w64-mingw32" --extra-arg="-isystem$gxx/backward" 2>&1 || true; } \
  | { grep -v -e 'warnings generated' -e 'warnings and' -e '^Suppressed' -e '^Use -header-filter' || true; } >> build/tidy.log
if [ -s build/tidy.log ]; then
  cat build/tidy.log
  echo "style: clang-tidy found problems"
  exit 1
fi
echo "style: clean"
