#!/usr/bin/env bash
# The release build as a publisher ships it, built by tools/build_release.sh with the test
# key, the test CA and the loopback server's address (the release_build test makes it) and
# signed with the test code-signing certificate (release_sign): the image is stripped and
# carries nothing of the dev builds' switches; against the server at the address built into
# it, a silent install that keeps the signed file as the uninstaller, an update from a payload
# file, and a tampered payload that is refused without touching the install.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/image_checks.sh"
release_exe=${ZELVAR_RELEASE_EXE:?set by CTest}
port=${ZELVAR_RELEASE_TEST_PORT:?set by CTest}
[ -f "$release_exe" ] || { echo "no release build at $release_exe" >&2; exit 1; }
check "the release under test is signed" \
  osslsigncode verify -CAfile "$SRC/tools/fixtures/codesign-ca.pem" -TSA-CAfile "$SRC/tools/fixtures/codesign-ca.pem" -in "$release_exe"

# --- the image ------------------------------------------------------------------------
check_image "$release_exe"
x86_64-w64-mingw32-objdump -h "$release_exe" > "$TMP/sections"
check "stripped: no debug sections" test -z "$(grep -E '\s\.debug_|\s\.gnu_debuglink' "$TMP/sections" || true)"
check "stripped: no symbol table" grep -q 'no symbols' <(x86_64-w64-mingw32-nm "$release_exe" 2>&1)
# The dev builds' switches: the ZELVAR_* environment variables the sources name.
grep -rhoE '"ZELVAR_[A-Z0-9_]+"' "$SRC/src" | tr -d '"' | sort -u > "$TMP/switches"
check "the sources name the dev builds' switches" test "$(wc -l < "$TMP/switches")" -ge 5
# names_in <exe>: the switch names that stand in the image, as narrow or wide strings.
names_in() {
  python3 - "$1" "$TMP/switches" <<'PY'
import sys
data = open(sys.argv[1], 'rb').read()
for name in open(sys.argv[2]).read().split():
    if name.encode() in data or name.encode('utf-16-le') in data: print(name)
PY
}
check "the dev build's image holds its switch names" grep -qx ZELVAR_TIME_SCALE <(names_in "$SETUP")
names_in "$release_exe" > "$TMP/dev-names"
check "no dev-only switch names in the release image" test ! -s "$TMP/dev-names"
[ ! -s "$TMP/dev-names" ] || echo "found: $(tr '\n' ' ' < "$TMP/dev-names")" >&2

# --- against the address built into the release ---------------------------------------
shared_prefix
install_paths
mkdir -p "$ZELVAR_PREFIX/drive_c/zt/release" "$ZELVAR_PREFIX/drive_c/zt/payload"
cp "$release_exe" "$ZELVAR_PREFIX/drive_c/zt/release/zelvar-setup.exe"
setup_win='C:\zt\release\zelvar-setup.exe'
make_release "$TMP/tree" "$BUILD/standin-payload" 0.7.55
start_server "$TMP/tree" "$TMP/server" "$port"
# The release reads no ZELVAR_DOWNLOAD_BASE: this one points nowhere, so a run that did fails.
export ZELVAR_DOWNLOAD_BASE="https://localhost:1"

rc=$(run_setup_at "$TMP/install.err" "$setup_win" --silent)
check "silent install exits 0" test "$rc" = 0
check "silent install finished line" grep -qx '\[installer\] silent install finished' <(lines "$TMP/install.err")
for f in Zelvar.exe zelvard.exe resources/app/package.json resources/assets/readme.txt; do
  check "installed $f" cmp -s "$BUILD/standin-payload/$f" "$install_unix/$f"
done
check "uninstaller is the signed release setup program, byte for byte" cmp "$release_exe" "$install_unix/Zelvar-Uninstall.exe"
check "start menu shortcut" test -f "$start_menu_lnk"
check "payload fetched from the built-in address" \
  grep -q '"path": "/downloads/zelvar-payload-0.7.55-x86_64.zip"' "$TMP/server/requests.log"

# An update from a payload file: a new version with one more file.
newer_payload_file
rc=$(run_setup_at "$TMP/update.err" "$setup_win" --update --payload 'C:\zt\payload\new.zip')
check "update exits 0" test "$rc" = 0
check "updated and relaunched line" grep -qx '\[installer\] updated and relaunched' <(lines "$TMP/update.err")
check "new build installed" grep -qx "new in 0.8.0" "$install_unix/whatsnew.txt"
check "package version updated" grep -q '"0.8.0"' "$install_unix/resources/app/package.json"
end_wine_processes   # the relaunched application

# A tampered payload on the server: refused before anything is unpacked.
snapshot() { (cd "$install_unix" && find . -type f -print0 | sort -z | xargs -0 sha256sum); }
snapshot > "$TMP/before"
printf 'x' | dd of="$TMP/tree/downloads/zelvar-payload-0.7.55-x86_64.zip" bs=1 seek=100 conv=notrunc 2>/dev/null
rc=$(run_setup_at "$TMP/tampered.err" "$setup_win" --silent)
check "tampered payload exits 1" test "$rc" = 1
check "tampered payload is a signature failure" \
  grep -q '^\[installer\] silent install failed: .*[Ss]ignature' <(lines "$TMP/tampered.err")
check "no Unpacking after a bad signature" test -z "$(grep -x '\[installer\] Unpacking' <(lines "$TMP/tampered.err") || true)"
snapshot > "$TMP/after"
check "the refused payload left the install unchanged" cmp -s "$TMP/before" "$TMP/after"
finish
