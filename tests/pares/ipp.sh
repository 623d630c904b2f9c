# A printer's IPP server: CUPS's ippeveprinter with the attributes of atributos.conf (make and
# model, device id, supplies), plain IPP and TLS on one free port (DIR/puerto), beside the
# private D-Bus daemon of the dbus peer (DIR/../dbus). Sourced by iniciar.sh.
arrancar() {
  local puerto bus
  puerto=$(puerto_libre tcp 127.0.0.1)
  bus="unix:path=$(realpath "$1/../dbus/bus")"
  mkdir -p "$1/spool" "$1/ssl"
  echo "$puerto" >"$1/puerto"
  DBUS_SYSTEM_BUS_ADDRESS="$bus" DBUS_SESSION_BUS_ADDRESS="$bus" HOME="$1" exec ippeveprinter -p "$puerto" \
    -n localhost -r off -a "$pares/atributos.conf" -d "$1/spool" -K "$1/ssl" "Impresora de prueba"
}
listo() {
  python3 -c "import socket; socket.create_connection(('127.0.0.1', $(cat "$1/puerto")), 1).close()"
}
