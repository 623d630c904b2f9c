#!/usr/bin/env bash
# Builds the agent's MSI package with wixl, the same bytes in every build of the same files
# (src/instalador/CMakeLists.txt runs it). Usage:
#   empaquetar-msi.sh WIXL MSIBUILD WXS AGENT_EXE HELPER_DLL YEAR OUTPUT
# wixl writes the current time into the summary information, a random package code, and the
# packed files' modification times into the cabinet; the files are packed with a fixed time
# (January 1st of YEAR, UTC), and the summary information is rewritten with that time and a
# package code derived from what the package holds.
set -euo pipefail
[ $# -eq 7 ] || { echo "usage: $0 WIXL MSIBUILD WXS AGENT_EXE HELPER_DLL YEAR OUTPUT" >&2; exit 2; }
wixl=$1 msibuild=$2 wxs=$(realpath "$3") agente=$4 ayudante=$5 anio=$6 salida=$7
export TZ=UTC

dir="$salida.d"
rm -rf "$dir"
mkdir -p "$dir"
trap 'rm -rf "$dir"' EXIT
cp "$agente" "$dir/corvialtex-agent.exe"
cp "$ayudante" "$dir/corvialtex-instalador.dll"
touch -d "$anio-01-01 00:00:00 UTC" "$dir/corvialtex-agent.exe" "$dir/corvialtex-instalador.dll"

# wixl takes a file's source relative to where it runs.
(cd "$dir" && "$wixl" -a x64 -D Agente=corvialtex-agent.exe -D Ayudante=corvialtex-instalador.dll \
  -o paquete.msi "$wxs")

# Custom action types wixl does not write: DeshacerAgente is a rollback action (1 DLL in the
# Binary table + 256 rollback + 1024 in the script + 2048 as the system), and InstalarAgente's
# data stays out of the log (+ 8192) besides MsiHiddenProperties.
"$msibuild" "$dir/paquete.msi" -q "UPDATE CustomAction SET Type=3329 WHERE Action='DeshacerAgente'"
"$msibuild" "$dir/paquete.msi" -q "UPDATE CustomAction SET Type=11265 WHERE Action='InstalarAgente'"
# The properties given on msiexec's command line reach the actions that run as the system.
"$msibuild" "$dir/paquete.msi" -q \
  "UPDATE Property SET Value='CODIGO;SERVIDOR;SOPORTE;WIX_DOWNGRADE_DETECTED;WIX_UPGRADE_DETECTED' WHERE Property='SecureCustomProperties'"

# The package code: a name-based UUID of the packed files and the package's description.
huella=$(cat "$dir/corvialtex-agent.exe" "$dir/corvialtex-instalador.dll" "$wxs" | sha1sum | cut -c1-32)
codigo=$(printf '%s-%s-5%s-%x%s-%s' "${huella:0:8}" "${huella:8:4}" "${huella:13:3}" \
  $(((0x${huella:16:2} & 0x3f) | 0x80)) "${huella:18:2}" "${huella:20:12}" | tr a-f A-F)
{
  printf 'PropertyId\tValue\r\ni2\tl255\r\n_SummaryInformation\tPropertyId\r\n'
  printf '6\tInstala el agente de monitoreo de Corvialtex y su servicio.\r\n'
  printf '7\tx64;3082\r\n'
  printf '9\t{%s}\r\n' "$codigo"
  printf '12\t%s/01/01 00:00:00\r\n13\t%s/01/01 00:00:00\r\n' "$anio" "$anio"
} >"$dir/_SummaryInformation.idt"
"$msibuild" "$dir/paquete.msi" -i "$dir/_SummaryInformation.idt"

mv -f "$dir/paquete.msi" "$salida"
