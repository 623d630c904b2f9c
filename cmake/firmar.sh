#!/usr/bin/env bash
# Signs a Windows program or MSI package in place with Authenticode (cmake/Firmar.cmake runs it
# after the build). Usage:
#   firmar.sh OSSLSIGNCODE FILE CERTIFICATE KEY DESCRIPTION URL TIME_STAMP_SERVER
# URL and TIME_STAMP_SERVER may be empty. The key's password, if any, is taken from
# CORVIALTEX_FIRMA_CLAVE_PASS and handed over through a pipe: it appears on no command line
# and in no file.
set -euo pipefail
[ $# -eq 7 ] || { echo "usage: $0 OSSLSIGNCODE FILE CERTIFICATE KEY DESCRIPTION URL TIME_STAMP_SERVER" >&2; exit 2; }
osslsigncode=$1 archivo=$2 certificado=$3 clave=$4 descripcion=$5 url=$6 sello=$7

opciones=(sign -h sha256 -certs "$certificado" -key "$clave" -n "$descripcion")
[ -z "$url" ] || opciones+=(-i "$url")
[ -z "$sello" ] || opciones+=(-ts "$sello")

# A signature that fails leaves no program in place of the signed one: nothing unsigned is
# taken for it, and the next build makes it again.
firmado="$archivo.firmando"
listo=0
trap 'rm -f "$firmado"; [ "$listo" = 1 ] || rm -f "$archivo"' EXIT

# Without this, OpenSSL would ask for the password on the terminal, in the middle of a build.
if [ -z "${CORVIALTEX_FIRMA_CLAVE_PASS:-}" ] && grep -q ENCRYPTED "$clave"; then
  echo "firmar: $clave is encrypted: give its password in CORVIALTEX_FIRMA_CLAVE_PASS" >&2
  exit 1
fi

# Signed beside it, then put in its place: an interrupted signature leaves no half file.
rm -f "$firmado"
if [ -n "${CORVIALTEX_FIRMA_CLAVE_PASS:-}" ]; then
  "$osslsigncode" "${opciones[@]}" -readpass <(printf '%s' "$CORVIALTEX_FIRMA_CLAVE_PASS") \
    -in "$archivo" -out "$firmado"
else
  "$osslsigncode" "${opciones[@]}" -in "$archivo" -out "$firmado"
fi
chmod --reference="$archivo" "$firmado"
mv -f "$firmado" "$archivo"
listo=1
