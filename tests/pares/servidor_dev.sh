# The development server (built by the host preset; its path is the one argument) on
# 127.0.0.1, a free port in DIR/puerto; the reports it receives go under DIR/reportes.
# Sourced by iniciar.sh.
arrancar() {
  if [ ! -x "$2" ]; then
    echo "no está $2: compila antes el preset host (cmake --build --preset host)"
    exit 1
  fi
  mkdir -p "$1/reportes"
  exec "$2" --dir "$1/reportes" --puerto 0 --archivo-puerto "$1/puerto" --espera-pedido 1000
}
listo() {
  [ -s "$1/puerto" ]
}
