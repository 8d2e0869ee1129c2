#!/usr/bin/env bash
# verify_release.sh on the signed release that sign_test.sh made: it matches the build of this
# checkout; a file built from a changed source (the signed file with one text of the program
# changed, signed again with the same certificate) differs, and the check says where; a file
# without a signature is not compared at all.
# The changed file stands in for a second release build from changed sources, which would cost
# another whole build: what the check sees of either is a validly signed image whose bytes differ.
#   verify_test.sh <dev build dir> <source dir> <release build dir> <port>
source "$(dirname "$0")/../e2e/lib.sh"
source "$SRC/tests/release/settings.sh"
release=$3 port=$4
fixtures="$SRC/tools/fixtures"
signed="$release/signed/zelvar-setup.exe"
[ -f "$signed" ] || { echo "no signed release at $signed" >&2; exit 1; }
release_settings "$BUILD" "$SRC" "$port"
commit=$(git -C "$SRC" rev-parse HEAD 2>/dev/null || echo "the source tree")

# verify <file>: runs the check, leaves its output in $TMP/verify.out and its status in $rc.
verify() {
  rc=0
  "$SRC/tools/verify_release.sh" "$release" "${SETTINGS[@]}" "$1" > "$TMP/verify.out" 2> "$TMP/verify.err" || rc=$?
  cat "$TMP/verify.out"
}

verify "$signed"
check "the signed release: exit 0" test "$rc" = 0
check "the signed release: matches the build of $commit" grep -q "^matches the build of $commit" "$TMP/verify.out"

# The changed source: the user agent's version, 0.7.55 -> 0.7.56, in a copy of the image.
osslsigncode remove-signature -in "$signed" -out "$TMP/image.exe" >/dev/null
changed_at=$(python3 - "$TMP/image.exe" <<'PY'
import sys
path = sys.argv[1]
data = bytearray(open(path, "rb").read())
at = data.find(b"zelvar-installer/0.7.55")
if at < 0 or data.find(b"zelvar-installer/0.7.55", at + 1) >= 0:
    sys.exit("the user agent text is not in the image exactly once")
at += len("zelvar-installer/0.7.5")
data[at] = ord("6")
# The checksum that the linker would have written for the changed image: 16-bit words summed
# with their carries folded in, the CheckSum field left out, plus the file's length.
field = int.from_bytes(data[0x3C:0x40], "little") + 24 + 64
data[field:field + 4] = bytes(4)
total = 0
for i in range(0, len(data) - 1, 2):
    total += data[i] | data[i + 1] << 8
    total = (total & 0xFFFF) + (total >> 16)
if len(data) % 2:
    total += data[-1]
total = (total & 0xFFFF) + (total >> 16)
data[field:field + 4] = ((total & 0xFFFF) + len(data)).to_bytes(4, "little")
open(path, "wb").write(data)
print(at)
PY
)
"$SRC/tools/sign_release.sh" "$TMP/image.exe" "$TMP/changed.exe" --pkcs12 "$fixtures/codesign.p12" \
  --password-file "$fixtures/codesign.pass" --verify-ca "$fixtures/codesign-ca.pem" >/dev/null
verify "$TMP/changed.exe"
check "a changed build: exit 1" test "$rc" = 1
check "a changed build: differs from the build of $commit" grep -q "^differs from the build of $commit" "$TMP/verify.out"
check "a changed build: the checksum differs first" \
  grep -qE "^first difference at offset [0-9]+ \(0x[0-9a-f]+\) in the optional header's CheckSum field$" "$TMP/verify.out"
check "a changed build: says where past the checksum" \
  grep -qE "^first difference past the checksum at offset $changed_at \(0x[0-9a-f]+\) in section \.rdata " "$TMP/verify.out"

verify "$release/bin/zelvar-setup.exe"
check "an unsigned file: exit 2" test "$rc" = 2
check "an unsigned file: says it cannot remove a signature" grep -q 'cannot remove a signature' "$TMP/verify.err"
finish
