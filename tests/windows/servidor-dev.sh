#!/bin/sh
# Starts or stops the development server (built by the host preset) for the Windows tests
# that talk HTTP. It listens on 127.0.0.1 on a free port, written to DIR/puerto; it is
# stopped by the process id it was started with, kept in DIR/pid.
#   servidor-dev.sh iniciar PROGRAMA DIR | servidor-dev.sh detener PROGRAMA DIR
set -eu
accion=$1
programa=$2
dir=$3
case "$accion" in
  iniciar)
    if [ ! -x "$programa" ]; then
      echo "no está $programa: compila antes el preset host (cmake --build --preset host)"
      exit 1
    fi
    rm -rf "$dir"
    mkdir -p "$dir/reportes"
    "$programa" --dir "$dir/reportes" --puerto 0 --archivo-puerto "$dir/puerto" --espera-pedido 1000 \
      </dev/null >"$dir/servidor.log" 2>&1 &
    echo $! >"$dir/pid"
    i=0
    while [ ! -s "$dir/puerto" ]; do
      i=$((i + 1))
      if [ "$i" -gt 200 ] || ! kill -0 "$(cat "$dir/pid")" 2>/dev/null; then
        echo "el servidor de desarrollo no arrancó"
        cat "$dir/servidor.log"
        exit 1
      fi
      sleep 0.1
    done
    echo "servidor de desarrollo en 127.0.0.1:$(cat "$dir/puerto"), pid $(cat "$dir/pid")"
    ;;
  detener)
    if [ -s "$dir/pid" ]; then
      kill "$(cat "$dir/pid")" 2>/dev/null || true
      rm -f "$dir/pid"
    fi
    ;;
esac
