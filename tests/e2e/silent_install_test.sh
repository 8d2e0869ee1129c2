#!/usr/bin/env bash
# Silent installs of a signed release from the loopback server, read back through the
# file system, the registry and the shortcut files.
source "$(dirname "$0")/lib.sh"
shared_prefix

make_release "$TMP/tree" "$BUILD/standin-payload" 0.7.55
start_server "$TMP/tree" "$TMP/server"

install_paths
desktop_lnk="$user_unix/Desktop/Zelvar.lnk"

# --- a fresh install ------------------------------------------------------------------
rc=$(run_setup "$TMP/err1" --silent)
check "fresh install exits 0" test "$rc" = 0
# The stage lines in order, with nothing else between them (download progress repeats its line).
squeezed=$(lines "$TMP/err1" | uniq)
expected=$(printf '%s\n' "[installer] Getting ready" "[installer] Downloading Zelvar" "[installer] Checking the download" \
  "[installer] Unpacking" "[installer] Adding the uninstaller" "[installer] Registering Zelvar with Windows" \
  "[installer] Creating shortcuts" "[installer] Done" "[installer] silent install finished")
if [ "$squeezed" = "$expected" ]; then pass "stage lines in order"; else fail "stage lines: $(cat "$TMP/err1")"; fi

for f in Zelvar.exe zelvard.exe resources/app/package.json resources/assets/readme.txt resources/assets/sounds/click.wav.txt; do
  check "installed $f" cmp -s "$BUILD/standin-payload/$f" "$install_unix/$f"
done
check "uninstaller is the setup program" cmp -s "$SETUP" "$install_unix/Zelvar-Uninstall.exe"
check "no staging or backup folder left" test -z "$(ls -a "$user_unix/AppData/Local" | grep -E '^Zelvar\.(new|old)-' || true)"

reg_export "$UNINSTALL_KEY" "$TMP/uninstall.reg"
reg_export 'HKEY_CURRENT_USER\Software\Zelvar\Zelvar' "$TMP/app.reg"
reg_export 'HKEY_CURRENT_USER\Software\Classes\zelvar' "$TMP/scheme.reg"
exe_q="\"$install_win\\Zelvar.exe\""
while IFS='|' read -r file key name want; do
  got=$(reg_value "$TMP/$file" "$key" "$name" || echo "<missing>")
  if [ "$got" = "$want" ]; then pass "registry $name"; else fail "registry $key $name: got [$got] want [$want]"; fi
done <<EOT
app.reg|HKEY_CURRENT_USER\Software\Zelvar\Zelvar|@|REG_SZ	$install_win
uninstall.reg|$UNINSTALL_KEY|DisplayName|REG_SZ	Zelvar
uninstall.reg|$UNINSTALL_KEY|DisplayIcon|REG_SZ	$exe_q
uninstall.reg|$UNINSTALL_KEY|DisplayVersion|REG_SZ	0.7.55
uninstall.reg|$UNINSTALL_KEY|Publisher|REG_SZ	Zelvar
uninstall.reg|$UNINSTALL_KEY|InstallLocation|REG_SZ	"$install_win"
uninstall.reg|$UNINSTALL_KEY|UninstallString|REG_SZ	"$install_win\\Zelvar-Uninstall.exe" --uninstall
uninstall.reg|$UNINSTALL_KEY|MainBinaryName|REG_SZ	Zelvar.exe
uninstall.reg|$UNINSTALL_KEY|NoModify|REG_DWORD	1
uninstall.reg|$UNINSTALL_KEY|NoRepair|REG_DWORD	1
uninstall.reg|$UNINSTALL_KEY|EstimatedSize|REG_DWORD	120000
scheme.reg|HKEY_CURRENT_USER\Software\Classes\zelvar|@|REG_SZ	URL:zz.zelvar.desktop protocol
scheme.reg|HKEY_CURRENT_USER\Software\Classes\zelvar|URL Protocol|REG_SZ	
scheme.reg|HKEY_CURRENT_USER\Software\Classes\zelvar\DefaultIcon|@|REG_SZ	$exe_q,0
scheme.reg|HKEY_CURRENT_USER\Software\Classes\zelvar\shell\open\command|@|REG_SZ	$exe_q "%1"
EOT

check "start menu shortcut exists" test -f "$start_menu_lnk"
lnkinfo "$start_menu_lnk" > "$TMP/lnk.txt" 2>&1 || true
if grep -qiF "$install_win\\Zelvar.exe" "$TMP/lnk.txt"; then pass "shortcut target read back by lnkinfo"
else fail "shortcut target: $(grep -i 'path' "$TMP/lnk.txt" | head -5)"; fi
check "no desktop shortcut" test ! -e "$desktop_lnk"

# --- a reinstall keeps the user's top-level files and other registry values --------------
echo "my notes" > "$install_unix/notes.txt"
mkdir -p "$install_unix/clips" && echo clip > "$install_unix/clips/a.mp4"
echo "tampered" > "$install_unix/zelvard.exe"
WINEPREFIX=$ZELVAR_PREFIX WINEDEBUG=-all wine64 reg add "$UNINSTALL_KEY" /v Comments /d kept /f >/dev/null 2>&1
WINEPREFIX=$ZELVAR_PREFIX WINEDEBUG=-all wine64 reg add "$UNINSTALL_KEY" /v DisplayName /d Old /f >/dev/null 2>&1
rc=$(run_setup "$TMP/err2" --silent)
check "reinstall exits 0" test "$rc" = 0
check "top-level file survives" grep -qx "my notes" "$install_unix/notes.txt"
check "top-level folder survives" test -f "$install_unix/clips/a.mp4"
check "shipped file replaced" cmp -s "$BUILD/standin-payload/zelvard.exe" "$install_unix/zelvard.exe"
reg_export "$UNINSTALL_KEY" "$TMP/uninstall2.reg"
check "value written again" test "$(reg_value "$TMP/uninstall2.reg" "$UNINSTALL_KEY" DisplayName)" = "REG_SZ	Zelvar"
check "other value untouched" test "$(reg_value "$TMP/uninstall2.reg" "$UNINSTALL_KEY" Comments)" = "REG_SZ	kept"

snapshot() { (cd "$install_unix" && find . -type f -print0 | sort -z | xargs -0 sha256sum); }
snapshot > "$TMP/before"

# --- refusals and failures leave the install as it was -------------------------------
rc=$(run_setup "$TMP/err3" --silent --dir Apps)
check "relative --dir exits 1" test "$rc" = 1
check "relative --dir line" grep -qxF "[installer] silent install failed: Choose a full path, for example D:\\Apps." <(lines "$TMP/err3")
check "relative --dir creates nothing" test -z "$(find "$ZELVAR_PREFIX/drive_c" -maxdepth 4 -name Apps -print -quit)"

rc=$(ZELVAR_DOWNLOAD_BASE="https://localhost:$SERVER_PORT/f/status=404" run_setup "$TMP/err4" --silent)
check "download failure exits 1" test "$rc" = 1
check "download failure names the status" grep -q '^\[installer\] silent install failed: .*404 Not Found' <(lines "$TMP/err4")

cp -r "$TMP/tree" "$TMP/tampered"
zip_file="$TMP/tampered/downloads/zelvar-payload-0.7.55-x86_64.zip"
printf 'x' | dd of="$zip_file" bs=1 seek=100 conv=notrunc 2>/dev/null
start_server "$TMP/tampered" "$TMP/server2"
rc=$(run_setup "$TMP/err5" --silent)
check "tampered payload exits 1" test "$rc" = 1
check "tampered payload is a signature failure" grep -q '^\[installer\] silent install failed: .*[Ss]ignature' <(lines "$TMP/err5")
check "no Unpacking after a bad signature" test -z "$(grep -x '\[installer\] Unpacking' <(lines "$TMP/err5") || true)"
snapshot > "$TMP/after"
check "failures left the install unchanged" cmp -s "$TMP/before" "$TMP/after"

# --- started as the uninstaller copy, spelled in capitals -----------------------------
export ZELVAR_DOWNLOAD_BASE="https://localhost:$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["port"])' "$TMP/server/server.json")"
rc=$(run_setup_at "$TMP/err6" "${install_win^^}\\ZELVAR-UNINSTALL.EXE" --silent)
check "install from ZELVAR-UNINSTALL.EXE succeeds" test "$rc" = 0
check "uninstaller still the setup program" cmp -s "$SETUP" "$install_unix/Zelvar-Uninstall.exe"

# --- a default folder that registration could not quote (a user named R&M) is refused ----
# before anything is downloaded or made, with registration's own text.
reg_in_prefix() { WINEPREFIX=$ZELVAR_PREFIX WINEDEBUG=-all wine64 reg "$@" >/dev/null 2>&1; }
reg_in_prefix delete 'HKCU\Software\Zelvar' /f
reg_in_prefix add 'HKCU\Software\Microsoft\Windows\CurrentVersion\Explorer\User Shell Folders' /v 'Local AppData' \
  /t REG_EXPAND_SZ /d 'C:\R&M\Local' /f
mkdir -p "$ZELVAR_PREFIX/drive_c/R&M/Local"
requests_before=$(wc -l < "$TMP/server/requests.log")
rc=$(run_setup "$TMP/err7" --silent)
check "unquotable default folder exits 1" test "$rc" = 1
check "unquotable default folder: registration's text, and nothing before it but getting ready" \
  test "$(lines "$TMP/err7")" = "$(printf '%s\n' '[installer] Getting ready' \
    '[installer] silent install failed: install directory contains characters that would break registry / command-line quoting: C:\R&M\Local\Zelvar')"
check "unquotable default folder: nothing downloaded" test "$(wc -l < "$TMP/server/requests.log")" = "$requests_before"
check "unquotable default folder: nothing made" test -z "$(ls -A "$ZELVAR_PREFIX/drive_c/R&M/Local")"
finish
