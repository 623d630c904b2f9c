#!/usr/bin/env bash
# Ends the peer whose process id iniciar.sh wrote: detener.sh <pid file>.
set -u
pid_file=$1
[ -f "$pid_file" ] || exit 0
pid=$(cat "$pid_file")
kill "$pid" 2>/dev/null || true
rm -f "$pid_file"
exit 0
