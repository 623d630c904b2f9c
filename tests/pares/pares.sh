#!/usr/bin/env bash
# Starts or stops the printer protocol peers of the tests, all on loopback and all inside
# one directory of the build tree: net-snmp's snmpd (a private configuration that serves the
# three printer objects, its persistent directory here too) and CUPS's ippeveprinter (an
# attribute file with make and model, device id and supplies; plain IPP and TLS on the same
# port) beside a private D-Bus daemon. Ports are free ones chosen at start; each peer's port
# and process id are written into the directory. Stopping kills exactly those process ids.
#   pares.sh iniciar DIR | pares.sh detener DIR
set -euo pipefail
accion=$1
dir=$(realpath -m "$2")
here=$(cd "$(dirname "$0")" && pwd)
# The peers outlive this script: they must not hold the test runner's pipes open.
for fd in /proc/$$/fd/*; do
  n=${fd##*/}
  if [ "$n" -gt 2 ] && [ "$n" != 255 ]; then eval "exec $n>&-"; fi
done

vivo() {  # running, not merely waiting to be reaped
  local estado
  estado=$(awk '{print $3}' "/proc/$1/stat" 2>/dev/null) || return 1
  [ -n "$estado" ] && [ "$estado" != Z ]
}

detener() {
  for nombre in ippeveprinter snmpd dbus; do
    if [ -f "$dir/$nombre.pid" ]; then
      pid=$(cat "$dir/$nombre.pid")
      kill "$pid" 2>/dev/null || true
      for _ in $(seq 50); do vivo "$pid" || break; sleep 0.05; done
      kill -9 "$pid" 2>/dev/null || true
      rm -f "$dir/$nombre.pid"
    fi
  done
}

puerto_libre() {  # $1: tcp or udp
  python3 -c '
import socket, sys
tipo = socket.SOCK_STREAM if sys.argv[1] == "tcp" else socket.SOCK_DGRAM
s = socket.socket(socket.AF_INET, tipo)
s.bind(("127.0.0.1", 0))
print(s.getsockname()[1])' "$1"
}

esperar() {  # $1: what, then a command that succeeds when the peer is ready
  local que=$1
  shift
  for _ in $(seq 100); do
    if "$@" >/dev/null 2>&1; then return 0; fi
    sleep 0.1
  done
  echo "pares: $que no arrancó" >&2
  cat "$dir"/*.log >&2 || true
  detener
  exit 1
}

case "$accion" in
detener)
  detener
  ;;
iniciar)
  detener
  rm -rf "$dir"
  mkdir -p "$dir/snmp" "$dir/spool" "$dir/ssl"

  snmp=$(puerto_libre udp)
  cp "$here/snmpd.conf" "$dir/snmpd.conf"
  SNMP_PERSISTENT_DIR="$dir/snmp" snmpd -f -r -C -c "$dir/snmpd.conf" -Lf "$dir/snmpd.log" \
    -M /dev/null -m '' "udp:127.0.0.1:$snmp" </dev/null >/dev/null 2>&1 &
  echo $! >"$dir/snmpd.pid"
  echo "$snmp" >"$dir/snmp.puerto"

  dbus-daemon --session --address="unix:path=$dir/bus" --nofork --nopidfile </dev/null \
    >"$dir/dbus.log" 2>&1 &
  echo $! >"$dir/dbus.pid"
  esperar "dbus-daemon" test -S "$dir/bus"

  ipp=$(puerto_libre tcp)
  DBUS_SYSTEM_BUS_ADDRESS="unix:path=$dir/bus" DBUS_SESSION_BUS_ADDRESS="unix:path=$dir/bus" HOME="$dir" \
    ippeveprinter -p "$ipp" -n localhost -r off -a "$here/atributos.conf" -d "$dir/spool" -K "$dir/ssl" \
    "Impresora de prueba" </dev/null >"$dir/ippeveprinter.log" 2>&1 &
  echo $! >"$dir/ippeveprinter.pid"
  echo "$ipp" >"$dir/ipp.puerto"

  esperar "snmpd" grep -q "NET-SNMP version" "$dir/snmpd.log"
  esperar "ippeveprinter" python3 -c "import socket; socket.create_connection(('127.0.0.1', $ipp), 1).close()"
  echo "pares: snmpd en udp 127.0.0.1:$snmp, ippeveprinter en 127.0.0.1:$ipp"
  ;;
*)
  echo "uso: pares.sh iniciar|detener DIR" >&2
  exit 2
  ;;
esac
