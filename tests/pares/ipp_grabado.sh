# Recorded printers' IPP servers: grabacion_ipp.py answers every Get-Printer-Attributes with the
# recorded answer whose path the test writes into DIR/actual; plain HTTP on 127.0.0.1, one free
# port (DIR/puerto). Sourced by iniciar.sh.
arrancar() {
  : >"$1/actual"
  exec python3 "$pares/grabacion_ipp.py" "$1/actual" "$1/puerto"
}
listo() {
  python3 -c "import socket; socket.create_connection(('127.0.0.1', $(cat "$1/puerto")), 1).close()"
}
