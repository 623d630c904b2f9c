#!/usr/bin/env bash
# What the agent's service costs while idle, under Wine: installed and started by
# "actualizar" in a prefix of its own, with three on-demand links whose long polls the
# development server holds 25 s each (nothing is ever asked). Every 30 s for MINUTES minutes:
# the service's resident memory (Linux side), its working set, handles, threads and CPU time
# (Windows side, tests/bench/sonda_proceso.cpp), beside the trivial program
# (tests/bench/programa_trivial.cpp), which also keeps the prefix alive. Then the summary:
# memory above the trivial program, CPU spent over the window, handles and threads first,
# last and highest, and the long polls the server received.
#   scripts/bench-servicio.sh [minutes]     (needs the host build; default 10)
set -euo pipefail
cd "$(dirname "$0")/.."
minutos=${1:-10}

servidor=build/host/tools/servidor_dev/corvialtex-servidor-dev
[ -x "$servidor" ] || { echo "build the host preset first"; exit 1; }
cmake --preset windows >/dev/null
cmake --build --preset windows --target corvialtex-agent sonda_proceso programa_trivial >/dev/null

export CORVIALTEX_WINEPREFIX="$PWD/build/windows/wineprefix-bench-servicio"
export WINEPREFIX="$CORVIALTEX_WINEPREFIX"
wine=scripts/wine-run.sh
dir=$(mktemp -d)
pids=()
limpiar() {
  "$wine" build/windows/corvialtex-agent.exe uninstall >/dev/null 2>&1 || true
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wineserver -k 2>/dev/null || true
  rm -rf "$dir"
}
trap limpiar EXIT
scripts/wine-prefijo.sh

"$servidor" --dir "$dir/reportes" --puerto 0 --archivo-puerto "$dir/puerto" --espera-pedido 25000 >/dev/null &
pids+=($!)
for _ in $(seq 100); do [ -s "$dir/puerto" ] && break; sleep 0.05; done
base="http://127.0.0.1:$(cat "$dir/puerto")"
# One /control/ call of the development server; prints its answer.
control() {
  python3 -c 'import sys, urllib.request
print(urllib.request.urlopen(urllib.request.Request(sys.argv[1], method="POST")).read().decode())' "$base/control/$1"
}

# Three links the server knows, in the data folder the service reads.
datos="$WINEPREFIX/drive_c/ProgramData/Corvialtex/Agent"
mkdir -p "$datos"
vinculos=""
for n in 1 2 3; do
  control "agente?agenteId=reposo$n&token=tok-reposo$n&continuo=false" >/dev/null
  vinculos+="${vinculos:+,}{\"servidor\":\"$base/api\",\"agenteId\":\"reposo$n\",\"token\":\"tok-reposo$n\",\"continuo\":false}"
done
echo "{\"vinculos\":[$vinculos]}" >"$datos/config.json"

"$wine" build/windows/tests/bench/programa_trivial.exe &
pids+=($!)
"$wine" build/windows/corvialtex-agent.exe actualizar >/dev/null

# The Linux process of a Windows program of this prefix whose command line ends so.
pid_de() {
  for p in $(pgrep -f -- "$1" || true); do
    if tr '\0' '\n' <"/proc/$p/environ" 2>/dev/null | grep -qx "WINEPREFIX=$WINEPREFIX"; then
      echo "$p"
      return
    fi
  done
}
rss_kb() { awk '/^VmRSS:/ {print $2}' "/proc/$1/status"; }

sleep 30  # start-up over: the links are in their long polls
servicio=$(pid_de 'corvialtex-agent.exe service$')
trivial=$(pid_de 'programa_trivial.exe$')
[ -n "$servicio" ] && [ -n "$trivial" ] || { echo "the service or the trivial program is not running"; exit 1; }

echo "segundo  rss_servicio_kb  rss_trivial_kb  ws_servicio_kb  handles  hilos  cpu_s"
muestras="$dir/muestras"
for i in $(seq 0 $((minutos * 2))); do
  read -r _ handles hilos ws cpu < <("$wine" build/windows/tests/bench/sonda_proceso.exe corvialtex-agent.exe | tr -d '\r')
  linea="$((i * 30)) $(rss_kb "$servicio") $(rss_kb "$trivial") $((ws / 1024)) $handles $hilos $cpu"
  echo "$linea" | tee -a "$muestras"
  [ "$i" -lt $((minutos * 2)) ] && sleep 30
done

escuchas=$(control recibidos | python3 -c \
  'import json,sys; print(sum(1 for r in json.load(sys.stdin) if r["ruta"].endswith("/agentes/pedido")))')
python3 - "$muestras" "$escuchas" <<'EOF'
import sys
filas = [list(map(float, l.split())) for l in open(sys.argv[1])]
primera, ultima = filas[0], filas[-1]
sobre = [f[1] - f[2] for f in filas]
print(f"memoria sobre el programa trivial: {sobre[-1] / 1024:.1f} MB al final, {max(sobre) / 1024:.1f} MB como máximo "
      f"(servicio {ultima[1] / 1024:.1f} MB, trivial {ultima[2] / 1024:.1f} MB)")
print(f"CPU en {ultima[0] / 60:.0f} min de reposo: {ultima[6] - primera[6]:.3f} s")
for nombre, col in (("handles", 4), ("hilos", 5)):
    valores = [f[col] for f in filas]
    print(f"{nombre}: {valores[0]:.0f} al principio, {valores[-1]:.0f} al final, {max(valores):.0f} como máximo")
print(f"esperas largas recibidas por el servidor: {sys.argv[2]}")
EOF
