#!/usr/bin/env bash
# Long runs of the libFuzzer targets (scripts/fuzz.sh builds them), one after the other, and a
# table of what each did: executions, seconds of wall clock and of processor, executions per
# second of each, and whether it found a fault (its input is then in build/fuzz/hallazgos/).
#   scripts/fuzz-bench.sh [runs] [target...]   default: 10000000 runs of every target
# Each target starts from its corpus and the inputs its earlier runs found (build/fuzz/corpus-*).
# The table is also kept in build/fuzz/banco.txt, each run's output in build/fuzz/banco-<target>.log.
set -euo pipefail
cd "$(dirname "$0")/.."
out=build/fuzz
runs=${1:-10000000}
shift || true
objetivos=("$@")
[ ${#objetivos[@]} -gt 0 ] || objetivos=(snmp ipp config vincular reporte soporte pedido)

bash scripts/fuzz.sh --compilar
tabla="$out/banco.txt"
printf '%-9s %12s %9s %9s %9s %9s  %s\n' objetivo ejecuciones s-reloj s-cpu ejec/s ejec/s-cpu hallazgo | tee "$tabla"
TIMEFORMAT='%R %U %S'
for t in "${objetivos[@]}"; do
  hallazgos="$out/hallazgos/$t"
  mkdir -p "$out/corpus-$t" "$hallazgos"
  log="$out/banco-$t.log"
  antes=$(find "$hallazgos" -type f | wc -l)
  dict=()
  case $t in snmp | ipp) ;; *) dict=(-dict=tests/fuzz/json.dict) ;; esac
  estado=0
  { time "$out/${t}_fuzz" -max_len=8192 -timeout=25 "${dict[@]}" -artifact_prefix="$hallazgos/" -runs="$runs" \
    -print_final_stats=1 "$out/corpus-$t" "tests/fuzz/corpus/$t" >"$log" 2>&1; } 2>"$out/tiempo-$t" || estado=$?
  read -r reloj usuario sistema <"$out/tiempo-$t"
  ejecutadas=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  hallazgo=ninguno
  if [ "$estado" -ne 0 ] || [ "$(find "$hallazgos" -type f | wc -l)" -gt "$antes" ]; then
    hallazgo="FALLO (salida $estado): $hallazgos/$(ls -t "$hallazgos" | head -n 1), ver $log"
  fi
  awk -v t="$t" -v n="${ejecutadas:-0}" -v r="$reloj" -v c="$(awk -v u="$usuario" -v s="$sistema" 'BEGIN { print u + s }')" \
    -v h="$hallazgo" 'BEGIN {
      printf "%-9s %12d %9.1f %9.1f %9.0f %9.0f  %s\n", t, n, r, c, (r > 0 ? n / r : 0), (c > 0 ? n / c : 0), h
    }' | tee -a "$tabla"
done
