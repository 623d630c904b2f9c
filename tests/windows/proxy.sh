#!/bin/sh
# Starts or stops a private HTTP proxy (tinyproxy) for the Windows proxy tests. It listens on
# 127.0.0.2 (another loopback address than the servers': Wine's WinHTTP takes a proxy on the
# server's own host name for the server itself) on a free port; "host:port" is written to
# DIR/proxy. Its configuration and its log (DIR/tinyproxy.log) are its own; it is stopped by
# the process id it was started with, kept in DIR/pid.
#   proxy.sh iniciar DIR | proxy.sh detener DIR
set -eu
accion=$1
dir=$2
case "$accion" in
  iniciar)
    if ! command -v tinyproxy >/dev/null 2>&1; then
      echo "no está tinyproxy: scripts/setup.sh lo instala"
      exit 1
    fi
    rm -rf "$dir"
    mkdir -p "$dir"
    ip=127.0.0.2
    puerto=$(python3 -c "import socket; s = socket.socket(); s.bind(('$ip', 0)); print(s.getsockname()[1])")
    cat >"$dir/tinyproxy.conf" <<EOF
Port $puerto
Listen $ip
Allow 127.0.0.0/8
Timeout 60
MaxClients 50
LogFile "$dir/tinyproxy.log"
LogLevel Info
EOF
    tinyproxy -d -c "$dir/tinyproxy.conf" </dev/null >"$dir/salida.log" 2>&1 &
    echo $! >"$dir/pid"
    i=0
    until grep -q "Accepting connections" "$dir/tinyproxy.log" 2>/dev/null; do
      i=$((i + 1))
      if [ "$i" -gt 100 ] || ! kill -0 "$(cat "$dir/pid")" 2>/dev/null; then
        echo "el proxy no arrancó"
        cat "$dir/salida.log" "$dir/tinyproxy.log" 2>/dev/null || true
        exit 1
      fi
      sleep 0.1
    done
    echo "$ip:$puerto" >"$dir/proxy"
    echo "proxy en $ip:$puerto, pid $(cat "$dir/pid")"
    ;;
  detener)
    if [ -s "$dir/pid" ]; then
      kill "$(cat "$dir/pid")" 2>/dev/null || true
      rm -f "$dir/pid"
    fi
    ;;
esac
