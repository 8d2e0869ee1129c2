#!/usr/bin/env bash
# Signs the tests' release build as a publisher would (build_release.sh with the test PKCS#12
# file, its password file and a loopback RFC 3161 timestamp server), into
# <release dir>/signed/zelvar-setup.exe, which the release end-to-end run and verify_test.sh use.
# Then checks the signature: it verifies against the test CA and not against another, its
# timestamp verifies, a byte changed in the image or in the signature breaks it, removing it
# gives back the unsigned build, and the password never shows.
#   sign_test.sh <dev build dir> <source dir> <release build dir> <port>
source "$(dirname "$0")/../e2e/lib.sh"
source "$SRC/tests/release/settings.sh"
release=$3 port=$4
fixtures="$SRC/tools/fixtures"
unsigned="$release/bin/zelvar-setup.exe"
signed="$release/signed/zelvar-setup.exe"
password=$(head -n1 "$fixtures/codesign.pass")

# The timestamp server, on a free loopback port.
python3 "$SRC/tools/timestamp_server.py" --state-dir "$TMP/tsa" 2> "$TMP/tsa.err" &
tsa_pid=$!
trap 'kill "$tsa_pid" 2>/dev/null || true; cleanup' EXIT
for _ in $(seq 100); do [ -s "$TMP/tsa/port" ] && break; sleep 0.1; done
[ -s "$TMP/tsa/port" ] || { cat "$TMP/tsa.err" >&2; echo "the timestamp server did not start" >&2; exit 1; }
tsa_url="http://127.0.0.1:$(cat "$TMP/tsa/port")"
# osslsigncode reaches it directly, whatever proxy the environment names.
export no_proxy=127.0.0.1 NO_PROXY=127.0.0.1

# Every osslsigncode command line goes through a recorder on the PATH, so that the test sees
# what other users of the machine would see of it.
mkdir -p "$TMP/bin"
real_osslsigncode=$(command -v osslsigncode)
cat > "$TMP/bin/osslsigncode" <<EOF
#!/bin/sh
printf '%s\n' "\$*" >> "$TMP/osslsigncode-commands"
exec "$real_osslsigncode" "\$@"
EOF
chmod +x "$TMP/bin/osslsigncode"

# --- signing, the way ./dev release does it -------------------------------------------------
release_settings "$BUILD" "$SRC" "$port"
PATH="$TMP/bin:$PATH" "$SRC/tools/build_release.sh" "$release" "${SETTINGS[@]}" \
  --pkcs12 "$fixtures/codesign.p12" --password-file "$fixtures/codesign.pass" \
  --timestamp "$tsa_url" --publisher "Zelvar Setup" --publisher-url "https://zelvar.example" \
  --verify-ca "$fixtures/codesign-ca.pem" > "$TMP/release.out" 2> "$TMP/release.err" ||
  { cat "$TMP/release.out" "$TMP/release.err" >&2; echo "the signed release build failed" >&2; exit 1; }
cat "$TMP/release.out"
check "signed file written" test -f "$signed"
check "prints the signed file's path" grep -qxF "signed:  $signed" "$TMP/release.out"
check "prints the signed file's SHA-256" grep -qxF "signed sha256: $(sha256sum "$signed" | cut -d' ' -f1)" "$TMP/release.out"
check "prints the signer's subject" grep -qxF "signer:  /CN=Zelvar Test Publisher/O=Zelvar Test" "$TMP/release.out"
check "prints the timestamp" grep -qE '^timestamp: [A-Z][a-z]{2} +[0-9]+ [0-9:]{8} [0-9]{4} GMT$' "$TMP/release.out"
check "the timestamp server answered a query" test -s "$TMP/tsa/requests.log"
check "signed with SHA-256" grep -q -- '-h sha256' "$TMP/osslsigncode-commands"
check "the password is not printed" test -z "$(grep -F -- "$password" "$TMP/release.out" "$TMP/release.err" || true)"
check "the password stands on no osslsigncode command line" test -z "$(grep -F -- "$password" "$TMP/osslsigncode-commands" || true)"

unsigned_size=$(stat -c %s "$unsigned") signed_size=$(stat -c %s "$signed")
bootstrapper_size=$(stat -c %s "$BUILD/release-test/bootstrapper.exe")
echo "unsigned image: $unsigned_size bytes, of which the embedded stand-in bootstrapper $bootstrapper_size"
echo "signed: $signed_size bytes, the signature adds $((signed_size - unsigned_size))"
check "the unsigned image without the bootstrapper is at most 2,000,000 bytes" \
  test $((unsigned_size - bootstrapper_size)) -le 2000000

# --- the signature as a verifier sees it ------------------------------------------------------
fails() { ! "$@" > /dev/null 2>&1; }
# verify_with <file> <CA file> <TSA CA file>: osslsigncode verify's output in $TMP/verify.out.
verify_with() { osslsigncode verify -CAfile "$2" -TSA-CAfile "$3" -in "$1" > "$TMP/verify.out" 2>&1; }
check "verifies against the test code-signing CA" verify_with "$signed" "$fixtures/codesign-ca.pem" "$fixtures/codesign-ca.pem"
check "the signature's digest is SHA-256" grep -qE '^Message digest algorithm *: SHA256' "$TMP/verify.out"
check "the timestamp verifies" grep -qx 'Timestamp Server Signature verification: ok' "$TMP/verify.out"
check "publisher name in the signature" grep -qE 'Text description: Zelvar Setup$' "$TMP/verify.out"
check "publisher URL in the signature" grep -qE 'URL description: https://zelvar.example$' "$TMP/verify.out"
image_digest=$(grep -m1 -oP '^Current message digest *: \K[0-9A-F]+' "$TMP/verify.out")
check "does not verify against another CA" fails osslsigncode verify -CAfile "$fixtures/untrusted-ca.pem" -in "$signed"
verify_with "$signed" "$fixtures/codesign-ca.pem" "$fixtures/untrusted-ca.pem" || true
check "the timestamp does not verify against another authority's CA" \
  grep -qx 'Timestamp Server Signature verification: failed' "$TMP/verify.out"

# One byte changed, in the image or in the signature's record of the image's digest: each must
# fail the check. The .text section's file offset comes from the section table.
text_at=$((16#$(x86_64-w64-mingw32-objdump -h "$signed" | awk '$2 == ".text" { print $6 }')))
digest_at=$(python3 -c 'import sys; print(open(sys.argv[1], "rb").read().find(bytes.fromhex(sys.argv[2])))' \
  "$signed" "$image_digest")
check "found the image's digest inside the signature" test "$digest_at" -gt "$unsigned_size"
while IFS='|' read -r what offset; do
  cp "$signed" "$TMP/flipped.exe"
  python3 -c 'import sys; f = open(sys.argv[1], "r+b"); f.seek(int(sys.argv[2])); b = f.read(1); f.seek(-1, 1); f.write(bytes([b[0] ^ 0xFF]))' \
    "$TMP/flipped.exe" "$offset"
  check "a byte flipped $what fails the check" \
    fails osslsigncode verify -CAfile "$fixtures/codesign-ca.pem" -TSA-CAfile "$fixtures/codesign-ca.pem" -in "$TMP/flipped.exe"
done <<EOF
in the image's code (.text)|$((text_at + 4096))
in the signature's record of the image digest|$((digest_at + 7))
EOF

osslsigncode remove-signature -in "$signed" -out "$TMP/stripped.exe" >/dev/null 2>&1 || fail "remove-signature failed"
check "removing the signature gives back the unsigned build byte for byte" cmp "$unsigned" "$TMP/stripped.exe"

# --- what the signing step refuses ------------------------------------------------------------
printf 'not the password\n' > "$TMP/wrong.pass"
# refused <description> <sign_release.sh options...>: fails, writes no signed file, shows no password.
refused() {
  local what=$1; shift
  rm -f "$TMP/refused.exe"
  if "$SRC/tools/sign_release.sh" "$unsigned" "$TMP/refused.exe" "$@" > "$TMP/refused.out" 2>&1; then
    fail "$what: signing succeeded"
  else
    check "$what: refused, no signed file" test ! -e "$TMP/refused.exe"
    check "$what: the password is not shown" test -z "$(grep -F -- "$password" "$TMP/refused.out" || true)"
  fi
}
refused "wrong password" --pkcs12 "$fixtures/codesign.p12" --password-file "$TMP/wrong.pass"
refused "no password file" --pkcs12 "$fixtures/codesign.p12"
refused "a signature the verifier's CA does not vouch for" --pkcs12 "$fixtures/codesign.p12" \
  --password-file "$fixtures/codesign.pass" --verify-ca "$fixtures/untrusted-ca.pem"
refused "a timestamp server that does not answer" --pkcs12 "$fixtures/codesign.p12" \
  --password-file "$fixtures/codesign.pass" --timestamp "http://127.0.0.1:1" --verify-ca "$fixtures/codesign-ca.pem"
check "--password is not an option" \
  fails "$SRC/tools/sign_release.sh" "$unsigned" "$TMP/refused.exe" --pkcs12 "$fixtures/codesign.p12" --password from-the-command-line
finish
