#!/usr/bin/env bash
# Times the agent's download of an installer-sized file (25 MB unless told) from the HTTP
# peer on loopback, streamed to its file with its SHA-256 computed on the way, beside curl
# writing the same file followed by sha256sum reading it back; prints medians, peak memory
# and their ratios.
#   scripts/bench-descarga.sh [rounds] [megabytes]     (needs the host build)
set -euo pipefail
cd "$(dirname "$0")/.."
rondas=${1:-10}
megas=${2:-25}
descarga=build/host/tests/bench/descarga
[ -x "$descarga" ] || { echo "build the host preset first"; exit 1; }
dir=$(mktemp -d /tmp/corvialtex-bench-descarga.XXXXXX)
trap 'tests/pares/detener.sh "$dir/par"; rm -rf "$dir"' EXIT
mkdir -p "$dir/servidos"
head -c "$((megas * 1024 * 1024))" /dev/urandom >"$dir/servidos/instalador.msi"
sha=$(sha256sum "$dir/servidos/instalador.msi" | cut -d' ' -f1)
tests/pares/iniciar.sh http "$dir/par" "$dir/servidos" >/dev/null
read -r puerto _ <"$dir/par/puertos"
url="http://127.0.0.1:$puerto/archivo/instalador.msi"
python3 tests/bench/medir.py "$rondas" \
  "agente=$descarga $url $sha $dir/agente.msi" \
  "curl+sha256sum=sh -c 'curl -sf -o $dir/curl.msi $url && sha256sum $dir/curl.msi'"
