#!/usr/bin/env bash
# Signs a built setup program with Authenticode (SHA-256) through osslsigncode, checks the
# result and prints the signed file's path, size, SHA-256, signer and timestamp.
#   sign_release.sh (<unsigned exe> <signed exe> | --check) (--pkcs12 FILE | --pkcs11-module LIB --pkcs11-key ID
#                   [--pkcs11-cert ID|PEM]) [--password-file FILE] [--timestamp URL]
#                   [--publisher NAME] [--publisher-url URL] [--verify-ca PEM]
# The password (of the PKCS#12 file, or the token's PIN) is read from --password-file only, and
# reaches osslsigncode as that file's name: it never stands on a command line.
# --pkcs11-cert names the certificate on the token (default: the key's ID) or a PEM file holding
# it and its intermediates. --verify-ca holds the roots that the signature and the timestamp
# must chain to (default: osslsigncode's, Debian's ca-certificates).
# The check afterwards: osslsigncode verify passes (and says the timestamp verifies, when one
# was asked for), and removing the signature gives back the unsigned file's bytes, so that
# anyone can compare the signed file with their own build (verify_release.sh).
# --check only checks the options, so that a build does not run for a signature that cannot be made.
set -euo pipefail
usage() { sed -n '4,7p' "$0" | sed 's/^# \{0,1\}//' >&2; exit 2; }
if [ "${1:-}" = --check ]; then
  check_only=1; shift
else
  [ $# -ge 2 ] || usage
  check_only= unsigned=$1 signed=$2; shift 2
fi
pkcs12= password_file= module= key= cert= timestamp= publisher= publisher_url= verify_ca=
while [ $# -gt 0 ]; do
  [ $# -ge 2 ] || usage
  case "$1" in
    --pkcs12) pkcs12=$2 ;;
    --password-file) password_file=$2 ;;
    --pkcs11-module) module=$2 ;;
    --pkcs11-key) key=$2 ;;
    --pkcs11-cert) cert=$2 ;;
    --timestamp) timestamp=$2 ;;
    --publisher) publisher=$2 ;;
    --publisher-url) publisher_url=$2 ;;
    --verify-ca) verify_ca=$2 ;;
    *) usage ;;
  esac
  shift 2
done
die() { echo "sign_release.sh: $*" >&2; exit 2; }
command -v osslsigncode >/dev/null || die "osslsigncode is missing (Debian package osslsigncode)"

signer=(sign -h sha256)
if [ -n "$pkcs12" ]; then
  [ -z "$module$key" ] || die "give either --pkcs12 or --pkcs11-module, not both"
  [ -f "$pkcs12" ] || die "no PKCS#12 file at $pkcs12"
  [ -n "$password_file" ] || die "--pkcs12 needs --password-file (the password is never taken from the command line)"
  signer+=(-pkcs12 "$pkcs12")
elif [ -n "$module" ] || [ -n "$key" ]; then
  [ -n "$module" ] && [ -n "$key" ] || die "a token needs both --pkcs11-module and --pkcs11-key"
  signer+=(-pkcs11module "$module" -key "$key")
  # The certificate: a file of PEM certificates, or an object on the token (the key's own ID
  # by default, since tokens keep a key and its certificate under one ID).
  cert=${cert:-${key/;type=private/}}
  if [ -f "$cert" ]; then signer+=(-certs "$cert"); else signer+=(-pkcs11cert "$cert"); fi
else
  die "no signing key: give --pkcs12 FILE or --pkcs11-module LIB --pkcs11-key ID"
fi
if [ -n "$password_file" ]; then
  [ -r "$password_file" ] || die "cannot read the password file $password_file"
  signer+=(-readpass "$password_file")
fi
[ -z "$timestamp" ] || signer+=(-ts "$timestamp")
[ -z "$publisher" ] || signer+=(-n "$publisher")
[ -z "$publisher_url" ] || signer+=(-i "$publisher_url")
checker=(verify)
[ -z "$verify_ca" ] || checker+=(-CAfile "$verify_ca" -TSA-CAfile "$verify_ca")
[ -z "$check_only" ] || exit 0
[ -f "$unsigned" ] || die "no file to sign at $unsigned"

work=$(mktemp -d); trap 'rm -rf "$work"' EXIT
# A signed file from an earlier run must not outlive a failed one.
rm -f "$signed"
osslsigncode "${signer[@]}" -in "$unsigned" -out "$work/signed.exe" > "$work/sign.log" 2>&1 || {
  cat "$work/sign.log" >&2; die "signing failed"; }
if ! osslsigncode "${checker[@]}" -in "$work/signed.exe" > "$work/verify.log" 2>&1; then
  cat "$work/verify.log" >&2; die "the signed file does not verify"
fi
# osslsigncode verify passes with a timestamp it could not check (it then checks the
# certificates at the present time): ask for its own verdict on the timestamp.
if [ -n "$timestamp" ] && ! grep -q '^Timestamp Server Signature verification: ok' "$work/verify.log"; then
  cat "$work/verify.log" >&2; die "the timestamp does not verify"
fi
osslsigncode remove-signature -in "$work/signed.exe" -out "$work/stripped.exe" > "$work/remove.log" 2>&1 || {
  cat "$work/remove.log" >&2; die "the signature cannot be removed again"; }
cmp -s "$unsigned" "$work/stripped.exe" ||
  die "removing the signature does not give back the unsigned file (first difference: $(cmp "$unsigned" "$work/stripped.exe" 2>&1 | head -n1))"

mkdir -p "$(dirname "$signed")"
mv "$work/signed.exe" "$signed"
size=$(stat -c %s "$signed")
echo "signed:  $signed"
echo "signed size:   $size bytes (the signature adds $((size - $(stat -c %s "$unsigned"))) bytes)"
echo "signed sha256: $(sha256sum "$signed" | cut -d' ' -f1)"
# The first subject osslsigncode prints is the signer's certificate.
echo "signer:  $(grep -m1 -oP '^\s*Subject: \K.*' "$work/verify.log")"
if [ -n "$timestamp" ]; then
  echo "timestamp: $(grep -m1 -oP '^\s*(Timestamp time|The signature is timestamped): \K.*' "$work/verify.log")"
else
  echo "timestamp: none"
fi
