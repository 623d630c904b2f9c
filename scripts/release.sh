#!/usr/bin/env bash
# Builds what a shop deploys, in one folder: the production configuration (the "release"
# preset: enrollment goes to the production server), signed when a certificate is given.
#
#   scripts/release.sh [--certificado CERT.pem --clave CLAVE.pem [--sello URL]] [--salida CARPETA]
#
# The key's password, if it has one, is read from CORVIALTEX_FIRMA_CLAVE_PASS at build time and
# written nowhere. The folder (by default dist/corvialtex-agent-<version>) receives
# corvialtex-agent.exe, its symbols corvialtex-agent.exe.debug, corvialtex-agent-<version>.msi
# and SHA256SUMS, which `sha256sum -c SHA256SUMS` checks.
set -euo pipefail
cd "$(dirname "$0")/.."

certificado="" clave="" sello="" salida=""
while [ $# -gt 0 ]; do
  case "$1" in
    --certificado) certificado=$(realpath "$2"); shift 2 ;;
    --clave) clave=$(realpath "$2"); shift 2 ;;
    --sello) sello=$2; shift 2 ;;
    --salida) salida=$2; shift 2 ;;
    *) echo "usage: $0 [--certificado CERT --clave KEY [--sello URL]] [--salida DIR]" >&2; exit 2 ;;
  esac
done
if { [ -n "$certificado" ] && [ -z "$clave" ]; } || { [ -z "$certificado" ] && [ -n "$clave" ]; }; then
  echo "release: --certificado and --clave go together" >&2
  exit 2
fi

scripts/setup.sh

# The signing settings are set on every run, so that a build once signed is not signed again
# with an old certificate when none is given now.
cmake --preset release \
  -DCORVIALTEX_FIRMA_CERTIFICADO="$certificado" -DCORVIALTEX_FIRMA_CLAVE="$clave" \
  -DCORVIALTEX_FIRMA_SELLO="$sello" >/dev/null
cmake --build --preset release --target corvialtex-agent corvialtex-msi

build=build/release
version=$(sed -n 's/^CORVIALTEX_VERSION:STRING=//p' "$build/CMakeCache.txt")
msi=corvialtex-agent-$version.msi
salida=${salida:-dist/corvialtex-agent-$version}

# Never a mix of two builds: the folder is made anew.
rm -rf "$salida"
mkdir -p "$salida"
cp "$build/corvialtex-agent.exe" "$build/corvialtex-agent.exe.debug" "$build/$msi" "$salida/"
(cd "$salida" && sha256sum corvialtex-agent.exe corvialtex-agent.exe.debug "$msi" >SHA256SUMS)

if [ -n "$certificado" ]; then
  for f in corvialtex-agent.exe "$msi"; do
    osslsigncode verify -CAfile "$certificado" "$salida/$f" >/dev/null ||
      osslsigncode verify "$salida/$f" >/dev/null || { echo "release: $f: the signature does not verify" >&2; exit 1; }
  done
  echo "release: signed with $certificado"
else
  echo "release: unsigned (no certificate given)"
fi
echo "release: product code $(msiinfo export "$salida/$msi" Property | sed -n 's/^ProductCode\t//p' | tr -d '\r')"
echo "release: $salida"
ls -l "$salida"
