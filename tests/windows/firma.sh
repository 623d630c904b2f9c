#!/usr/bin/env bash
# The build's Authenticode signature (cmake/Firmar.cmake) over a copy of the product, with a
# throwaway self-signed code-signing certificate whose key has a password; no time-stamp
# server, so no network; and over a copy of the MSI package when one is given.
# Usage: firma.sh PRODUCT SOURCE_ROOT DESCRIPTION [MSI_PACKAGE]
set -euo pipefail
producto=$(realpath "$1") raiz=$(realpath "$2") descripcion=$3 msi=${4:+$(realpath "$4")}
dir=$(mktemp -d /tmp/corvialtex-firma.XXXXXX)
trap 'rm -rf "$dir"' EXIT
fallos=0
falla() { echo "FALLA: $*"; fallos=1; }

pase="pase-de-prueba-$RANDOM$RANDOM"
PASE=$pase openssl req -x509 -newkey rsa:2048 -days 2 -subj "/CN=Corvialtex pruebas de firma" \
  -addext extendedKeyUsage=codeSigning -addext keyUsage=digitalSignature \
  -keyout "$dir/clave.pem" -out "$dir/cert.pem" -passout env:PASE 2>"$dir/openssl.log" \
  || { cat "$dir/openssl.log"; exit 1; }

construir() { cmake --build "$dir/build" >"$dir/build.log" 2>&1; }
# The password is in the environment while configuring too: nothing may keep it from there.
CORVIALTEX_FIRMA_CLAVE_PASS=$pase cmake -G Ninja -S "$raiz/tests/windows/firma" -B "$dir/build" -DCORVIALTEX_RAIZ="$raiz" \
  -DCORVIALTEX_ORIGEN="$producto" -DCORVIALTEX_ORIGEN_MSI="$msi" -DCORVIALTEX_DESCRIPCION="$descripcion" \
  -DCORVIALTEX_FIRMA_CERTIFICADO="$dir/cert.pem" -DCORVIALTEX_FIRMA_CLAVE="$dir/clave.pem" >/dev/null
firmado=$dir/build/producto.exe

# Signed with the password from the environment, which the build tree never holds.
CORVIALTEX_FIRMA_CLAVE_PASS=$pase construir || { cat "$dir/build.log"; exit 1; }
if grep -rqF -- "$pase" "$dir/build"; then falla "the key's password was written into the build tree"; fi

# A signed file (the program, or the package) verifies as SHA-256 naming the description, its
# unsigned copy is the built file, and one byte changed breaks the signature.
comprobar() {
  local firmado=$1 sin_firma=$2 origen=$3 que=$4 extension=${1##*.}
  if osslsigncode verify -CAfile "$dir/cert.pem" -in "$firmado" >"$dir/verificado.log" 2>&1; then
    grep -q '^Message digest algorithm *: SHA256' "$dir/verificado.log" || falla "$que: not a SHA-256 signature"
    grep -q "Text description: $descripcion\$" "$dir/verificado.log" ||
      falla "$que: the signature does not name \"$descripcion\""
  else
    cat "$dir/verificado.log"
    falla "the signed $que does not verify"
  fi
  cmp -s "$sin_firma" "$origen" || falla "the unsigned copy is not the built $que"
  [ "$(stat -c %a "$firmado")" = "$(stat -c %a "$origen")" ] || falla "signing changed the $que's permissions"

  # In the program's code; in the middle of the package, inside the cabinet that holds the
  # program (the package's signature covers its streams, not the compound file's free space).
  cp "$firmado" "$dir/alterado.$extension"
  local posicion=4096 byte
  [ "$extension" = msi ] && posicion=$(($(stat -c %s "$firmado") / 2))
  byte=$(od -An -tu1 -j "$posicion" -N1 "$dir/alterado.$extension" | tr -d ' ')
  printf "$(printf '\\%03o' $(((byte + 1) % 256)))" | dd of="$dir/alterado.$extension" bs=1 seek="$posicion" conv=notrunc status=none
  cmp -s "$firmado" "$dir/alterado.$extension" && falla "$que: the byte was not changed"
  if osslsigncode verify -CAfile "$dir/cert.pem" -in "$dir/alterado.$extension" >/dev/null 2>&1; then
    falla "a $que with one byte changed still verifies"
  fi
}
comprobar "$firmado" "$dir/build/producto.sin-firma.exe" "$producto" program
[ -z "$msi" ] || comprobar "$dir/build/paquete.msi" "$dir/build/paquete.sin-firma.msi" "$msi" "MSI package"

# A wrong or missing password fails the build (without asking on a terminal) and leaves no
# unsigned program where the signed one would be.
if CORVIALTEX_FIRMA_CLAVE_PASS=otro-pase construir; then falla "a wrong password still built"; fi
[ ! -e "$firmado" ] || falla "a failed signature left the program unsigned in its place"
# Away from any terminal, where OpenSSL would ask.
if env -u CORVIALTEX_FIRMA_CLAVE_PASS setsid -w cmake --build "$dir/build" >"$dir/build.log" 2>&1 </dev/null; then
  falla "a build without the key's password still built"
elif ! grep -q 'give its password in CORVIALTEX_FIRMA_CLAVE_PASS' "$dir/build.log"; then
  cat "$dir/build.log"
  falla "a build without the key's password does not say what is missing"
fi

# Without a certificate, the build is unsigned and keeps no unsigned copy.
cmake "$dir/build" -DCORVIALTEX_FIRMA_CERTIFICADO= -DCORVIALTEX_FIRMA_CLAVE= >/dev/null
construir || { cat "$dir/build.log"; exit 1; }
cmp -s "$firmado" "$producto" || falla "without a certificate the program is not the built one"
[ ! -e "$dir/build/producto.sin-firma.exe" ] || falla "an unsigned build kept the earlier unsigned copy"

[ -z "$msi" ] || [ ! -e "$dir/build/paquete.sin-firma.msi" ] || falla "an unsigned build kept the package's earlier unsigned copy"
[ -z "$msi" ] || cmp -s "$dir/build/paquete.msi" "$msi" || falla "without a certificate the package is not the built one"

[ "$fallos" -eq 0 ] && echo "firma: signed, verified, tampering and a wrong or missing password refused, unsigned without a certificate"
exit "$fallos"
