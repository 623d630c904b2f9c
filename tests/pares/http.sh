# The HTTP and HTTPS peer (http_peer.py) on 127.0.0.1; its two ports go to DIR/puertos
# ("http https"); ARCHIVOS, if given, is the folder whose files it serves. Sourced by
# iniciar.sh: arrancar DIR [ARCHIVOS].
arrancar() {
  exec python3 "$pares/http_peer.py" "$1/puertos" "${2:-}"
}
listo() {
  [ -s "$1/puertos" ]
}
