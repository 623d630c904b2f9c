# Recorded printers' SNMP agents: net-snmp's snmpd whose Printer MIB (1.3.6.1.2.1.43) and device
# descriptions (hrDeviceDescr) come from one recording at a time through grabacion_snmp.py. The
# test writes the recording's path into DIR/actual before it asks; one free port (DIR/puerto),
# on 127.0.0.1. Sourced by iniciar.sh.
arrancar() {
  local puerto programa
  puerto=$(puerto_libre udp 127.0.0.1)
  programa="$(command -v python3) $pares/grabacion_snmp.py $1/actual"
  mkdir -p "$1/persistente"
  : >"$1/actual"
  cat >"$1/snmpd.conf" <<FIN
rocommunity public 127.0.0.1
pass_persist .1.3.6.1.2.1.43 $programa .1.3.6.1.2.1.43
pass_persist .1.3.6.1.2.1.25.3.2.1.3 $programa .1.3.6.1.2.1.25.3.2.1.3
FIN
  echo "$puerto" >"$1/puerto"
  SNMP_PERSISTENT_DIR="$1/persistente" exec snmpd -f -r -C -c "$1/snmpd.conf" -Lf "$1/snmpd.log" \
    -M /dev/null -m '' "udp:127.0.0.1:$puerto"
}
listo() {
  grep -q "NET-SNMP version" "$1/snmpd.log"
}
