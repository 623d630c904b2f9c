# A private HTTP proxy (tinyproxy) on 127.0.0.2 (another loopback address than the servers':
# Wine's WinHTTP takes a proxy on the server's own host name for the server itself), a free
# port; "host:port" goes to DIR/proxy, every request it takes to DIR/tinyproxy.log.
# Sourced by iniciar.sh.
arrancar() {
  local ip=127.0.0.2 puerto
  if ! command -v tinyproxy >/dev/null 2>&1; then
    echo "no está tinyproxy: scripts/setup.sh lo instala"
    exit 1
  fi
  puerto=$(puerto_libre tcp "$ip")
  cat >"$1/tinyproxy.conf" <<FIN
Port $puerto
Listen $ip
Allow 127.0.0.0/8
Timeout 60
MaxClients 50
LogFile "$1/tinyproxy.log"
LogLevel Info
FIN
  echo "$ip:$puerto" >"$1/proxy"
  exec tinyproxy -d -c "$1/tinyproxy.conf"
}
listo() {
  grep -q "Accepting connections" "$1/tinyproxy.log"
}
