#!/usr/bin/env bash
# Sets everything up on a fresh machine and runs the agent's main job here: the agent as a
# Windows service reporting to a shop's server. Builds the Windows executable and the
# development server, starts the server on 127.0.0.1, gives the agent a link to it, lets
# "corvialtex-agent.exe actualizar" install and start its service under Wine (in a prefix of
# its own), asks for a report as a shop's panel does and shows it arriving, then removes the
# agent ("uninstall") and stops what it started.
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

# A link to that server, as enrollment leaves it in the data folder.
id="demo-$(date +%s)"
control "agente?agenteId=$id&token=tok-$id&empresa=Servicio%20de%20prueba&continuo=false"
datos="$WINEPREFIX/drive_c/ProgramData/Corvialtex/Agent"
mkdir -p "$datos"
printf '{"vinculos":[{"servidor":"%s/api","agenteId":"%s","token":"tok-%s","empresa":"Servicio de prueba","continuo":false}]}\n' \
  "$base" "$id" "$id" >"$datos/config.json"

# Wine ends a prefix's services once no ordinary program of the prefix runs: one waits meanwhile.
"$wine" build/windows/tests/bench/programa_trivial.exe &
pids+=($!)

echo "== corvialtex-agent.exe actualizar (instala y arranca el servicio, bajo Wine)"
"$wine" "$agente" actualizar --resultado 'C:\resultado.txt'
tr -d '\r' <"$WINEPREFIX/drive_c/resultado.txt" | sed 's/^\xEF\xBB\xBF//'
echo
"$wine" sc query CorvialtexAgent | tr -d '\r' | grep -E "SERVICE_NAME|STATE"

echo "== el panel pide un reporte"
sleep 2
control "pedido?token=tok-$id&json=%7B%22reportar%22%3Atrue%7D"
for _ in $(seq 120); do
  compgen -G "$dir/reportes/$id/*" >/dev/null && break
  sleep 0.5
done
reporte=$(compgen -G "$dir/reportes/$id/*" | head -1 || true)
[ -n "$reporte" ] || { echo "no llegó ningún reporte"; cat "$datos/agent.log"; exit 1; }
echo "llegó $(basename "$reporte") ($(stat -c %s "$reporte") bytes):"
python3 -m json.tool "$reporte"

echo "== agent.log"
tr -d '\r' <"$datos/agent.log"

echo "== corvialtex-agent.exe uninstall"
"$wine" "$agente" uninstall
