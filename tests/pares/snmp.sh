# A printer's SNMP agent: net-snmp's snmpd with a private configuration (snmpd.conf) and its
# persistent files in DIR, on 127.0.0.1 and ::1, one free port (DIR/puerto) for both.
# Sourced by iniciar.sh.
arrancar() {
  local puerto
  puerto=$(puerto_libre udp 127.0.0.1)
  mkdir -p "$1/persistente"
  cp "$pares/snmpd.conf" "$1/snmpd.conf"
  echo "$puerto" >"$1/puerto"
  SNMP_PERSISTENT_DIR="$1/persistente" exec snmpd -f -r -C -c "$1/snmpd.conf" -Lf "$1/snmpd.log" \
    -M /dev/null -m '' "udp:127.0.0.1:$puerto,udp6:[::1]:$puerto"
}
listo() {
  grep -q "NET-SNMP version" "$1/snmpd.log"
}
