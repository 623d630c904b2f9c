#!/usr/bin/env bash
# What idle links cost the agent's process. For 1, 10 and 100 links in on-demand mode (the
# usual state: nothing asked, each long poll held 25 s by the server, as a server does):
#   - over SECONDS of idling with the machine's clock, against the development server: CPU
#     time, threads, resident memory per link, clock wake-ups and long polls;
#   - one hour on a fake clock: wake-ups and long polls per link, exact.
#   scripts/bench-reposo.sh [seconds]     (needs the host build; default 60)
set -euo pipefail
cd "$(dirname "$0")/.."
segundos=${1:-60}
bench=build/host/tests/bench/corvialtex_bench_reposo
servidor=build/host/tools/servidor_dev/corvialtex-servidor-dev
[ -x "$bench" ] && [ -x "$servidor" ] || { echo "build the host preset first"; exit 1; }

dir=$(mktemp -d)
"$servidor" --dir "$dir/reportes" --puerto 0 --archivo-puerto "$dir/puerto" --espera-pedido 25000 --hilos 128 \
  >/dev/null &
pid=$!
trap 'kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; rm -rf "$dir"' EXIT
for _ in $(seq 100); do [ -s "$dir/puerto" ] && break; sleep 0.05; done
url="http://127.0.0.1:$(cat "$dir/puerto")/api"

for n in 1 10 100; do
  echo "== $n"
  "$bench" real "$url" "$n" "$segundos"
  "$bench" simulado "$n"
done
