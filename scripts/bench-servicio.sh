#!/usr/bin/env bash
# What the agent's service costs while idle, under Wine: installed and started by
# "actualizar" in a prefix of its own, with three on-demand links whose long polls the
# development server holds HOLD seconds each (nothing is ever asked; 55 unless told, the most
# that a poll may last being 60 s). Every 30 s for MINUTES minutes:
# the service's resident memory, open descriptors and CPU time and the prefix wineserver's CPU
# time (Linux side), its handles and threads (Windows side, tests/bench/sonda_proceso.cpp),
# beside two yardsticks (tests/bench/programa_trivial.cpp): the trivial program, which also
# keeps the prefix alive, and the same program with as many threads as the service (Wine gives
# every thread about 1 MB of resident memory of its own). Then the summary: memory above each
# yardstick, CPU spent over the window, handles, threads and descriptors first, last and
# highest, and the long polls the server received.
#   scripts/bench-servicio.sh [minutes [hold]]     (needs the host build; default 10 minutes)
set -euo pipefail
cd "$(dirname "$0")/.."
minutos=${1:-10}
retencion=${2:-55}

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

"$servidor" --dir "$dir/reportes" --puerto 0 --archivo-puerto "$dir/puerto" --espera-pedido "$((retencion * 1000))" >/dev/null &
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

# The Linux process of this prefix whose command line matches.
pid_de() {
  for p in $(pgrep -f -- "$1" || true); do
    if tr '\0' '\n' <"/proc/$p/environ" 2>/dev/null | grep -qx "WINEPREFIX=$WINEPREFIX"; then
      echo "$p"
      return
    fi
  done
}
rss_kb() { awk '/^VmRSS:/ {print $2}' "/proc/$1/status"; }
# User and system CPU seconds of a Linux process.
cpu_s() { awk -v hz="$(getconf CLK_TCK)" '{printf "%.2f", ($14 + $15) / hz}' "/proc/$1/stat"; }
sonda() { "$wine" build/windows/tests/bench/sonda_proceso.exe corvialtex-agent.exe | tr -d '\r'; }

sleep 30  # start-up over: the links are in their long polls
servicio=$(pid_de 'corvialtex-agent.exe service$')
trivial=$(pid_de 'programa_trivial.exe$')
read -r _ _ hilos_servicio _ < <(sonda)
"$wine" build/windows/tests/bench/programa_trivial.exe "$hilos_servicio" &
pids+=($!)
sleep 5
trivial_n=$(pid_de "programa_trivial.exe $hilos_servicio\$")
wineserver_pid=$(pid_de 'wineserver')
[ -n "$servicio" ] && [ -n "$trivial" ] && [ -n "$trivial_n" ] && [ -n "$wineserver_pid" ] ||
  { echo "the service, a yardstick or the wineserver is not running"; exit 1; }

echo "segundo rss_servicio_kb rss_trivial_kb rss_trivial_${hilos_servicio}_hilos_kb handles hilos fds cpu_servicio_s cpu_wineserver_s"
muestras="$dir/muestras"
for i in $(seq 0 $((minutos * 2))); do
  read -r _ handles hilos _ < <(sonda)
  linea="$((i * 30)) $(rss_kb "$servicio") $(rss_kb "$trivial") $(rss_kb "$trivial_n") $handles $hilos"
  linea+=" $(find "/proc/$servicio/fd" -mindepth 1 -maxdepth 1 | wc -l) $(cpu_s "$servicio") $(cpu_s "$wineserver_pid")"
  echo "$linea" | tee -a "$muestras"
  if [ "$i" -lt $((minutos * 2)) ]; then sleep 30; fi
done

escuchas=$(control recibidos | python3 -c \
  'import json,sys; print(sum(1 for r in json.load(sys.stdin) if r["ruta"].endswith("/agentes/pedido")))')
python3 - "$muestras" "$escuchas" "$hilos_servicio" <<'FIN'
import sys
filas = [list(map(float, l.split())) for l in open(sys.argv[1])]
primera, ultima = filas[0], filas[-1]
for nombre, col in (("el programa trivial", 2), (f"el programa trivial con {sys.argv[3]} hilos", 3)):
    sobre = [f[1] - f[col] for f in filas]
    print(f"memoria sobre {nombre}: {sobre[-1] / 1024:.1f} MB al final, {max(sobre) / 1024:.1f} MB como máximo "
          f"(servicio {ultima[1] / 1024:.1f} MB, {nombre} {ultima[col] / 1024:.1f} MB)")
print(f"CPU en {ultima[0] / 60:.0f} min de reposo: servicio {ultima[7] - primera[7]:.2f} s, "
      f"wineserver {ultima[8] - primera[8]:.2f} s")
for nombre, col in (("handles", 4), ("hilos", 5), ("descriptores (Linux)", 6)):
    valores = [f[col] for f in filas]
    print(f"{nombre}: {valores[0]:.0f} al principio, {valores[-1]:.0f} al final, {max(valores):.0f} como máximo")
print(f"esperas largas recibidas por el servidor: {sys.argv[2]}")
FIN
