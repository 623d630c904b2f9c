#!/usr/bin/env bash
# The build's Authenticode signature (cmake/Firmar.cmake) over a copy of the product, with a
# throwaway self-signed code-signing certificate whose key has a password; no time-stamp
# server, so no network. Usage: firma.sh PRODUCT SOURCE_ROOT DESCRIPTION
set -euo pipefail
producto=$(realpath "$1") raiz=$(realpath "$2") descripcion=$3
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
  -DCORVIALTEX_ORIGEN="$producto" -DCORVIALTEX_DESCRIPCION="$descripcion" \
  -DCORVIALTEX_FIRMA_CERTIFICADO="$dir/cert.pem" -DCORVIALTEX_FIRMA_CLAVE="$dir/clave.pem" >/dev/null
firmado=$dir/build/producto.exe

# Signed with the password from the environment, which the build tree never holds.
CORVIALTEX_FIRMA_CLAVE_PASS=$pase construir || { cat "$dir/build.log"; exit 1; }
if osslsigncode verify -CAfile "$dir/cert.pem" -in "$firmado" >"$dir/verificado.log" 2>&1; then
  grep -q '^Message digest algorithm  : SHA256' "$dir/verificado.log" || falla "not a SHA-256 signature"
  grep -q "Text description: $descripcion\$" "$dir/verificado.log" || falla "the signature does not name \"$descripcion\""
else
  cat "$dir/verificado.log"
  falla "the signed copy does not verify"
fi
cmp -s "$dir/build/producto.sin-firma.exe" "$producto" || falla "the unsigned copy is not the built program"
[ "$(stat -c %a "$firmado")" = "$(stat -c %a "$producto")" ] || falla "signing changed the program's permissions"
if grep -rqF -- "$pase" "$dir/build"; then falla "the key's password was written into the build tree"; fi

# One byte of the program changed: the signature no longer holds.
cp "$firmado" "$dir/alterado.exe"
posicion=4096
byte=$(od -An -tu1 -j "$posicion" -N1 "$dir/alterado.exe" | tr -d ' ')
printf "$(printf '\\%03o' $(((byte + 1) % 256)))" | dd of="$dir/alterado.exe" bs=1 seek="$posicion" conv=notrunc status=none
cmp -s "$firmado" "$dir/alterado.exe" && falla "the byte was not changed"
if osslsigncode verify -CAfile "$dir/cert.pem" -in "$dir/alterado.exe" >/dev/null 2>&1; then
  falla "a copy with one byte changed still verifies"
fi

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

[ "$fallos" -eq 0 ] && echo "firma: signed, verified, tampering and a wrong or missing password refused, unsigned without a certificate"
exit "$fallos"
