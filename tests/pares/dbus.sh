# A private D-Bus daemon for ippeveprinter, listening on the socket DIR/bus.
# Sourced by iniciar.sh.
arrancar() {
  exec dbus-daemon --session --address="unix:path=$1/bus" --nofork --nopidfile
}
listo() {
  [ -S "$1/bus" ]
}
