#!/usr/bin/env bash
# Sets everything up on a fresh machine and runs the agent's main job here: a shop's customer's
# first run. Builds the Windows executable and the development server, starts the server on
# 127.0.0.1, enrolls this PC under Wine (in a prefix of its own) with the code the technician
# generated, which installs and starts the agent's service; shows the service running, asks
# for a report as the shop's panel does and shows it arriving, prints "status", then removes
# the agent ("uninstall") and stops what it started.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
cmake --preset host >/dev/null
cmake --build --preset host --target corvialtex-servidor-dev
cmake --preset windows >/dev/null
cmake --build --preset windows --target corvialtex-agent programa_trivial

export CORVIALTEX_WINEPREFIX="$PWD/build/windows/wineprefix-agente"
export WINEPREFIX="$CORVIALTEX_WINEPREFIX"
wine=scripts/wine-run.sh
agente=build/windows/corvialtex-agent.exe
dir=$(mktemp -d)
pids=()
limpiar() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wineserver -k 2>/dev/null || true
  rm -rf "$dir"
}
trap limpiar EXIT
scripts/wine-prefijo.sh

echo "== servidor de desarrollo en 127.0.0.1"
build/host/tools/servidor_dev/corvialtex-servidor-dev --dir "$dir/reportes" --puerto 0 \
  --archivo-puerto "$dir/puerto" --espera-pedido 25000 >/dev/null &
pids+=($!)
for _ in $(seq 100); do [ -s "$dir/puerto" ] && break; sleep 0.05; done
base="http://127.0.0.1:$(cat "$dir/puerto")"
control() {
  python3 -c 'import sys, urllib.request
print(urllib.request.urlopen(urllib.request.Request(sys.argv[1], method="POST")).read().decode())' \
    "$base/control/$1" >/dev/null
}
echo "$base/api"

# The code the technician generated for this customer (Corvialtex → ficha del cliente →
# Monitoreo), with the shop's name.
control "codigo?codigo=DEMO-2026&empresa=Servicio%20de%20prueba"
datos="$WINEPREFIX/drive_c/ProgramData/Corvialtex/Agent"

# Wine ends a prefix's services once no ordinary program of the prefix runs: one waits meanwhile.
"$wine" build/windows/tests/bench/programa_trivial.exe &
pids+=($!)

echo "== corvialtex-agent.exe enroll --codigo demo-2026 (vincula, instala y arranca el servicio, bajo Wine)"
"$wine" "$agente" enroll --codigo demo-2026 --servidor "$base/api" --soporte-remoto no --resultado 'C:\resultado.txt'
echo "== resultado para el instalador"
tr -d '\r' <"$WINEPREFIX/drive_c/resultado.txt" | sed 's/^\xEF\xBB\xBF//'
echo
"$wine" sc query CorvialtexAgent | tr -d '\r' | grep -E "SERVICE_NAME|STATE"
# The link as enrollment stored it: the server's identifier and token for this PC.
read -r id token < <(python3 -c 'import json,sys; v=json.load(open(sys.argv[1]))["vinculos"][0]
print(v["agenteId"], v["token"])' "$datos/config.json")

echo "== el panel pide un reporte"
sleep 2
control "pedido?token=$token&json=%7B%22reportar%22%3Atrue%7D"
# The first report came with the code; the second is the one asked for.
for _ in $(seq 120); do
  [ "$(compgen -G "$dir/reportes/$id/*" | wc -l)" -ge 2 ] && break
  sleep 0.5
done
reporte=$(compgen -G "$dir/reportes/$id/*" | sort | sed -n 2p || true)
[ -n "$reporte" ] || { echo "no llegó el reporte pedido"; tr -d '\r' <"$datos/agent.log"; exit 1; }
echo "llegó $(basename "$reporte") ($(stat -c %s "$reporte") bytes):"
python3 -m json.tool "$reporte"

echo "== agent.log"
tr -d '\r' <"$datos/agent.log"

echo "== corvialtex-agent.exe status"
"$wine" "$agente" status

echo "== corvialtex-agent.exe uninstall"
"$wine" "$agente" uninstall
