# The HTTP and HTTPS peer (http_peer.py) on 127.0.0.1; its two ports go to DIR/puertos
# ("http https"). Sourced by iniciar.sh.
arrancar() {
  exec python3 "$pares/http_peer.py" "$1/puertos"
}
listo() {
  [ -s "$1/puertos" ]
}
