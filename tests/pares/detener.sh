#!/usr/bin/env bash
# Ends the peer that iniciar.sh started in DIR: exactly the process whose id is in DIR/pid,
# and only while that id still names the same process (its start time matches). It waits
# until the peer is gone; one that ignores the request for five seconds is killed.
#   detener.sh DIR
set -u
dir=$1
[ -f "$dir/pid" ] || exit 0
pid=$(cat "$dir/pid")
inicio=$(cat "$dir/pid.inicio" 2>/dev/null)

campo() {  # field n of the process's stat line, counted after its name
  sed 's/.*) //' "/proc/$pid/stat" 2>/dev/null | awk -v n="$1" '{print $n}'
}

if [ -n "$pid" ] && [ -n "$inicio" ] && [ "$(campo 20)" = "$inicio" ]; then
  kill "$pid" 2>/dev/null
  for _ in $(seq 50); do
    estado=$(campo 1)
    if [ -z "$estado" ] || [ "$estado" = Z ]; then break; fi
    sleep 0.1
  done
  if [ -n "$(campo 1)" ] && [ "$(campo 1)" != Z ]; then kill -9 "$pid" 2>/dev/null; fi
fi
rm -f "$dir/pid" "$dir/pid.inicio"
exit 0
