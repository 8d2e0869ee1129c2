#!/usr/bin/env bash
# Under Windows' file rules (a folder that holds a running program cannot be renamed or
# removed; taskkill /T ends what the named program started): the installed uninstaller copy
# updates, installs and uninstalls the folder it runs from, and nothing of ours is left after
# an uninstall whose last screen stays open.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/faults_lib.sh"
if ! grep -qx 'ZELVAR_BUILD_KIND:STRING=dev' "$BUILD/CMakeCache.txt"; then echo "skipped: dev builds only"; exit 77; fi
export ZELVAR_WINDOWS_FILE_RULES=1 ZELVAR_HELD_FILES='C:\zt\held-files.txt'
export ZELVAR_TIME_SCALE=${ZELVAR_TIME_SCALE:-0.05}
export ZELVAR_STANDIN_LOG='C:\zt\standin.log'
standin_log="$ZELVAR_PREFIX/drive_c/zt/standin.log"

prefix_with_release
local_unix="$user_unix/AppData/Local"
uninstaller_win="$install_win\\Zelvar-Uninstall.exe"
web_data_unix="$local_unix/zz.zelvar.installer"

newer_payload_file

# Our folders beside the install: staging, backup, and where a running setup moved its image.
folders_beside_install() { ls -A "$local_unix" | grep -E '^Zelvar\.(new|old|run)-' || true; }
# Waits up to 30 s for the folders that go after the setup program has exited.
settle_leftovers() { for _ in $(seq 1 150); do [ -z "$(folders_beside_install)" ] && break; sleep 0.2; done; }
registered_version() {
  reg_export "$UNINSTALL_KEY" "$TMP/u.reg"
  reg_value "$TMP/u.reg" "$UNINSTALL_KEY" DisplayVersion || echo "<missing>"
}
# leftovers <path>...: "<files> files, <bytes> bytes" under the paths that still exist.
leftovers() {
  local files=0 bytes=0 p
  for p in "$@"; do
    [ -e "$p" ] || continue
    files=$((files + $(find "$p" -type f | wc -l)))
    bytes=$((bytes + $(find "$p" -type f -printf '%s\n' | awk '{s+=$1} END {print s+0}')))
  done
  echo "$files files, $bytes bytes"
}

rc=$(run_setup "$TMP/install.err" --silent)
check "first install from the downloaded setup program" test "$rc" = 0

# name|arguments|exit code|last line|version registered afterwards|a file of that build
while IFS='|' read -r name args want_rc want_line want_version build_file; do
  read -ra argv <<<"$args"
  argv=("${argv[@]//PAYLOAD/C:\\zt\\payload\\new.zip}")
  rc=$(run_setup_at "$TMP/$name.err" "$uninstaller_win" "${argv[@]}")
  check "$name: exits $want_rc (got $rc)" test "$rc" = "$want_rc"
  check "$name: reports \"$want_line\"" grep -qxF "$want_line" <(lines "$TMP/$name.err")
  check "$name: the application is in place" cmp -s "$BUILD/standin-payload/Zelvar.exe" "$install_unix/Zelvar.exe"
  check "$name: the build's own $build_file" test -f "$install_unix/$build_file"
  check "$name: the uninstaller is again a byte copy of the setup program" cmp -s "$SETUP" "$install_unix/Zelvar-Uninstall.exe"
  check "$name: registered version $want_version" test "$(registered_version)" = "REG_SZ	$want_version"
  check "$name: start menu shortcut" test -f "$start_menu_lnk"
  settle_leftovers
  check "$name: no staging, backup or moved setup folder is left" test -z "$(folders_beside_install)"
  end_wine_processes   # the application the update started again
done <<'EOT'
update|--update --payload PAYLOAD|0|[installer] updated and relaunched|0.8.0|whatsnew.txt
silent|--silent|0|[installer] silent install finished|0.7.55|resources/assets/readme.txt
EOT

# The same copy when the install cannot be replaced (a scanner holds a file inside past the
# retry window): the install fails as it should, and the uninstaller copy is back in place.
echo "my notes" > "$install_unix/notes.txt"
snapshot "$install_unix" > "$TMP/before-held.snap"
start_holder 600 --file "$install_win\\notes.txt"
rc=$(run_setup_at "$TMP/held.err" "$uninstaller_win" --silent)
check "held: exits 1 (got $rc)" test "$rc" = 1
check "held: the access-denied text" grep -q '^\[installer\] silent install failed: \[access-denied\]: ' <(lines "$TMP/held.err")
settle_leftovers
check "held: no staging or moved setup folder is left ($(folders_beside_install))" test -z "$(folders_beside_install)"
end_wine_processes; wait
check "held: the old install, its uninstaller copy included, is untouched" \
  test "$(snapshot "$install_unix")" = "$(cat "$TMP/before-held.snap")"

# The window's uninstall, started from the application's menu (so it is Zelvar.exe's child),
# its last screen left open for 30 s before Done. The web view's own data is there as WebView2
# leaves it.
if ! command -v node >/dev/null || [ ! -x "${ZELVAR_CHROMIUM:-/usr/bin/chromium}" ] || [ ! -d "$SRC/ui/node_modules/playwright-core" ]; then
  echo "skipped: the window case needs node, Chromium and the page's node packages"; finish; exit 0
fi
mkdir -p "$web_data_unix/EBWebView/Default"; head -c 65536 /dev/urandom > "$web_data_unix/EBWebView/Default/Cache.bin"
export ZELVAR_WINDOW_HOST=standin ZELVAR_STANDIN_URL_FILE='C:\zt\window-url.txt'
url_file="$ZELVAR_PREFIX/drive_c/zt/window-url.txt"
out="$BUILD/test-output/windows-rules"; rm -rf "$out"; mkdir -p "$out"
rm -f "$url_file" "$standin_log"
WINEPREFIX=$ZELVAR_PREFIX WINEDEBUG=-all wine64 "$install_win\\Zelvar.exe" --start "$uninstaller_win" --uninstall \
  >/dev/null 2>"$TMP/window.err" &
app_job=$!
if DONE_AFTER_SECONDS=30 node "$SRC/tests/e2e/window_driver.mjs" uninstall "$url_file" "$out"; then
  pass "uninstall from the application: every stage reached the page and Done closed it"
else fail "uninstall from the application: the page (see $out/uninstall.json)"; fi
ours=("$install_unix" "$web_data_unix")
for _ in $(seq 1 150); do [ -z "$(folders_beside_install)" ] && [ "$(leftovers "${ours[@]}")" = "0 files, 0 bytes" ] && break; sleep 0.2; done
left=$(leftovers "${ours[@]}" $(folders_beside_install | sed "s|^|$local_unix/|"))
echo "leftovers after the uninstall: $left"
check "uninstall from the application: nothing of ours is left ($left)" test "$left" = "0 files, 0 bytes"
check "uninstall from the application: the install folder is gone" test ! -e "$install_unix"
check "uninstall from the application: the web view's data is gone" test ! -e "$web_data_unix"
check "uninstall from the application: no folder of ours beside it ($(folders_beside_install))" test -z "$(folders_beside_install)"
reg_export 'HKEY_CURRENT_USER\Software\Zelvar' "$TMP/k.reg"
check "uninstall from the application: registry entries removed" test ! -s "$TMP/k.reg"
check "uninstall from the application: start menu shortcut removed" test ! -e "$start_menu_lnk"
check "uninstall from the application: Zelvar.exe was ended" bash -c "! kill -0 $app_job 2>/dev/null"
finish
