#!/usr/bin/env bash
# Starts a test peer in the background for CTest: iniciar.sh <pid file> <command...>.
# The peer's own process id goes to the pid file, so that detener.sh ends exactly that process.
set -euo pipefail
pid_file=$1
shift
"$@" </dev/null >/dev/null 2>&1 &
echo $! >"$pid_file"
