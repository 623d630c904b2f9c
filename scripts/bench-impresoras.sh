#!/usr/bin/env bash
# Times one SNMP query and one IPP query against the local peers (snmpd, ippeveprinter),
# each as a whole process, side by side with net-snmp's snmpget and CUPS's ipptool asking
# the same thing, and prints the mean per query and the ratios.
#   scripts/bench-impresoras.sh [repetitions]     (needs the host build)
set -euo pipefail
cd "$(dirname "$0")/.."
n=${1:-200}
dir=$(pwd)/build/host/bench-pares
consulta=build/host/tests/bench/consulta_impresora
[ -x "$consulta" ] || { echo "build the host preset first"; exit 1; }
trap 'for par in snmp ipp dbus; do tests/pares/detener.sh "$dir/$par"; done' EXIT
for par in dbus ipp snmp; do tests/pares/iniciar.sh "$par" "$dir/$par" >/dev/null; done
snmp=$(cat "$dir/snmp/puerto")
ipp=$(cat "$dir/ipp/puerto")
export SNMP_PERSISTENT_DIR="$dir/snmp-cliente" HOME="$dir"
oids=(.1.3.6.1.2.1.43.10.2.1.4.1.1 .1.3.6.1.2.1.43.5.1.1.17.1 .1.3.6.1.2.1.25.3.2.1.3.1)
cat >"$dir/consulta.test" <<'FIN'
{ OPERATION Get-Printer-Attributes
  GROUP operation-attributes-tag
  ATTR charset attributes-charset utf-8
  ATTR naturalLanguage attributes-natural-language es
  ATTR uri printer-uri $uri
  ATTR keyword requested-attributes all
  STATUS successful-ok
}
FIN

medir() {  # label, command...: mean milliseconds per run over n runs
  local etiqueta=$1
  shift
  "$@" >/dev/null 2>&1 || { echo "$etiqueta falló: $*" >&2; exit 1; }
  local inicio fin
  inicio=$(date +%s%N)
  for _ in $(seq "$n"); do "$@" >/dev/null 2>&1; done
  fin=$(date +%s%N)
  awk -v a="$inicio" -v b="$fin" -v n="$n" 'BEGIN { printf "%.2f", (b - a) / 1e6 / n }'
}

a=$(medir agente-snmp "$consulta" snmp 127.0.0.1 "$snmp")
b=$(medir snmpget snmpget -M /dev/null -v2c -c public -On "127.0.0.1:$snmp" "${oids[@]}")
c=$(medir agente-ipp "$consulta" ipp 127.0.0.1 "$ipp")
d=$(medir ipptool ipptool -T 4 "ipps://127.0.0.1:$ipp/ipp/print" "$dir/consulta.test")
printf '%-28s %10s\n' "query ($n runs each)" "ms/query"
printf '%-28s %10s\n' "agent SNMP" "$a" "snmpget" "$b" "agent IPP (https)" "$c" "ipptool (ipps)" "$d"
awk -v a="$a" -v b="$b" 'BEGIN { printf "ratio SNMP agent/snmpget: %.2f\n", a / b }'
awk -v c="$c" -v d="$d" 'BEGIN { printf "ratio IPP agent/ipptool:  %.2f\n", c / d }'
# The same queries repeated inside one process: the protocol work without process start-up.
"$consulta" snmp 127.0.0.1 "$snmp" "$n" >/dev/null
"$consulta" ipp 127.0.0.1 "$ipp" "$n" >/dev/null
