#!/usr/bin/env bash
# Signing with a key on a PKCS#11 token, as publishers whose key lives on hardware do: a
# SoftHSM token (in a folder of this run) holds the test publisher's key; the certificate is
# the PEM file beside it. sign_release.sh signs the tests' release build through OpenSSL's
# pkcs11 engine, with the PIN read from a file; a wrong PIN is refused.
#   token_test.sh <dev build dir> <source dir> <release build dir> <port>
source "$(dirname "$0")/../e2e/lib.sh"
release=$3
fixtures="$SRC/tools/fixtures"
module=/usr/lib/softhsm/libsofthsm2.so
for need in softhsm2-util "$module" /usr/lib/x86_64-linux-gnu/engines-3/pkcs11.so; do
  command -v "$need" >/dev/null || [ -e "$need" ] || { echo "skipped: $need is missing (deps/packages.txt)"; exit 77; }
done

mkdir -p "$TMP/tokens"
export SOFTHSM2_CONF="$TMP/softhsm2.conf"
printf 'directories.tokendir = %s\nobjectstore.backend = file\nlog.level = ERROR\n' "$TMP/tokens" > "$SOFTHSM2_CONF"
pin=$(openssl rand -hex 8)
printf '%s\n' "$pin" > "$TMP/pin"
softhsm2-util --init-token --free --label zelvar-test --pin "$pin" --so-pin "$(openssl rand -hex 8)" >/dev/null
openssl pkcs8 -topk8 -nocrypt -in "$fixtures/codesign.key" -out "$TMP/key.p8"
softhsm2-util --import "$TMP/key.p8" --token zelvar-test --label publisher --id 01 --pin "$pin" >/dev/null
rm -f "$TMP/key.p8"

# sign_with <PIN file>: signs the release build with the token's key into $TMP/signed.exe.
sign_with() {
  rm -f "$TMP/signed.exe"
  "$SRC/tools/sign_release.sh" "$release/bin/zelvar-setup.exe" "$TMP/signed.exe" \
    --pkcs11-module "$module" --pkcs11-key "pkcs11:token=zelvar-test;object=publisher;type=private" \
    --pkcs11-cert "$fixtures/codesign.pem" --password-file "$1" --verify-ca "$fixtures/codesign-ca.pem" \
    > "$TMP/sign.out" 2>&1
}
check "signs with the token's key" sign_with "$TMP/pin"
cat "$TMP/sign.out"
check "prints the signer's subject" grep -qxF "signer:  /CN=Zelvar Test Publisher/O=Zelvar Test" "$TMP/sign.out"
check "verifies against the test code-signing CA" \
  osslsigncode verify -CAfile "$fixtures/codesign-ca.pem" -in "$TMP/signed.exe"
check "the PIN is not printed" test -z "$(grep -F -- "$pin" "$TMP/sign.out" || true)"

printf 'not-the-pin\n' > "$TMP/wrong-pin"
if sign_with "$TMP/wrong-pin"; then fail "a wrong PIN: signing succeeded"; fi
check "a wrong PIN: no signed file" test ! -e "$TMP/signed.exe"
finish
