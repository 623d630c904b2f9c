#!/usr/bin/env bash
# Starts one protocol peer of the tests in the background, on loopback, and waits until it
# serves:   iniciar.sh NOMBRE DIR [argumentos...]
# NOMBRE.sh beside this script describes the peer: "arrancar DIR [argumentos...]" prepares DIR
# and execs the peer, so that the process id kept in DIR/pid is the peer's own; "listo DIR"
# succeeds once it serves. DIR starts empty and holds the peer's files (ports, logs;
# salida.log is its output). detener.sh DIR ends exactly that process.
set -euo pipefail
nombre=$1
dir=$(realpath -m "$2")
shift 2
pares=$(cd "$(dirname "$0")" && pwd)

# The peer outlives this script: it must not hold the test runner's pipes open.
for fd in /proc/$$/fd/*; do
  n=${fd##*/}
  if [ "$n" -gt 2 ] && [ "$n" != 255 ]; then eval "exec $n>&-"; fi
done

# A port of ip nobody uses now: puerto_libre tcp|udp IP
puerto_libre() {
  python3 -c '
import socket, sys
tipo = socket.SOCK_STREAM if sys.argv[1] == "tcp" else socket.SOCK_DGRAM
s = socket.socket(socket.AF_INET, tipo)
s.bind((sys.argv[2], 0))
print(s.getsockname()[1])' "$1" "$2"
}

# shellcheck source=/dev/null
. "$pares/$nombre.sh"

"$pares/detener.sh" "$dir"
rm -rf "$dir"
mkdir -p "$dir"
(arrancar "$dir" "$@") </dev/null >"$dir/salida.log" 2>&1 &
pid=$!
echo "$pid" >"$dir/pid"
# The start time tells this process from a later one that gets the same id.
{ sed 's/.*) //' "/proc/$pid/stat" | awk '{print $20}'; } >"$dir/pid.inicio" 2>/dev/null || true

for _ in $(seq 200); do
  if listo "$dir" >/dev/null 2>&1; then
    echo "$nombre: pid $pid, en $dir"
    exit 0
  fi
  estado=$(sed 's/.*) //' "/proc/$pid/stat" 2>/dev/null | awk '{print $1}') || true
  if [ -z "$estado" ] || [ "$estado" = Z ]; then break; fi
  sleep 0.1
done
echo "$nombre: no arrancó" >&2
tail -n 50 "$dir"/*.log >&2 || true
"$pares/detener.sh" "$dir"
exit 1
