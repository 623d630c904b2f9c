#!/usr/bin/env bash
# A server in the clear is refused before anything is sent to it, shown where nothing could
# leave the machine even if the refusal were missing: a network namespace of its own that has
# only loopback, and a Wine prefix of its own whose wineserver starts inside it (Wine's sockets
# belong to the wineserver: one started outside would not be isolated). A canary comes first:
# the agent must reach a listener that exists only inside the namespace, which proves that its
# sockets are there. Usage: sin_red.sh <corvialtex-agent.exe> <work folder>
set -euo pipefail
exe=$(realpath "$1")
trabajo=$2
aqui=$(cd "$(dirname "$0")" && pwd)
if [[ ${CORVIALTEX_SIN_RED:-} != dentro ]]; then
  rm -rf "$trabajo"
  mkdir -p "$trabajo"
  # Root of a user namespace of its own only, to bring its loopback up.
  exec unshare --map-root-user --net env CORVIALTEX_SIN_RED=dentro "$0" "$@"
fi
trabajo=$(realpath "$trabajo")
ip link set lo up
if ip route get 192.0.2.10 >/dev/null 2>&1; then
  echo "the namespace has a route out: refusing to go on"
  exit 1
fi

export CORVIALTEX_WINEPREFIX="$trabajo/prefijo"
export WINEPREFIX="$CORVIALTEX_WINEPREFIX"
trap 'WINEPREFIX="$CORVIALTEX_WINEPREFIX" wineserver -k 2>/dev/null || true; rm -rf "$CORVIALTEX_WINEPREFIX"' EXIT
"$aqui/../../scripts/wine-prefijo.sh"

agente() { "$aqui/../../scripts/wine-run.sh" "$exe" "$@"; }

# The canary: a listener on this namespace's loopback that answers one request with a 404.
python3 - "$trabajo/canario" <<'PY' &
import socket, sys
s = socket.socket()
s.bind(("127.0.0.1", 0))
s.listen(1)
open(sys.argv[1] + ".puerto", "w").write(str(s.getsockname()[1]))
s.settimeout(120)
c, _ = s.accept()
pedido = c.recv(65536).split(b"\r\n", 1)[0]
open(sys.argv[1], "wb").write(pedido)
c.sendall(b"HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n")
c.close()
PY
canario=$!
for _ in $(seq 100); do [[ -s $trabajo/canario.puerto ]] && break; sleep 0.1; done
puerto=$(cat "$trabajo/canario.puerto")
agente enroll --codigo CANARIO --servidor "http://127.0.0.1:$puerto/api" >"$trabajo/canario.salida" 2>&1 || true
wait "$canario" || true
if ! grep -q '^POST /api/agentes/vincular ' "$trabajo/canario" 2>/dev/null; then
  echo "canary: the agent did not reach the namespace's own loopback; its output:"
  cat "$trabajo/canario.salida"
  exit 1
fi
echo "canary: the agent's sockets are inside the namespace"

fallas=0
for servidor in "http://192.0.2.10/api" "http://127.0.0.1@192.0.2.10/api" "HTTP://servidor.example/api"; do
  if agente enroll --codigo ABC-123 --servidor "$servidor" >"$trabajo/salida" 2>&1; then
    echo "$servidor: enroll succeeded"
    fallas=1
  elif ! grep -Eq "^Error: .*(no usa https|usuario, contraseña)" "$trabajo/salida" ||
    grep -q "Leyendo el equipo" "$trabajo/salida"; then
    echo "$servidor: not refused before anything was done:"
    cat "$trabajo/salida"
    fallas=1
  else
    echo "$servidor: refused"
  fi
done
exit $fallas
