#!/usr/bin/env bash
# Install with the built setup program, then run the uninstall engine against that install.
source "$(dirname "$0")/lib.sh"
if [ ! -e "$BUILD/bin/uninstall-probe.exe" ]; then echo "skipped: dev builds only"; exit 77; fi
shared_prefix
make_release "$TMP/tree" "$BUILD/standin-payload" 0.7.55
start_server "$TMP/tree" "$TMP/server"
install_paths
roaming="$user_unix/AppData/Roaming"

rc=$(run_setup "$TMP/install.err" --silent)
check "install exits 0" test "$rc" = 0
# What the application leaves behind: a Run value, settings with clips inside, state folders.
WINEPREFIX=$ZELVAR_PREFIX WINEDEBUG=-all wine64 reg add 'HKCU\Software\Microsoft\Windows\CurrentVersion\Run' /v Zelvar /d x /f >/dev/null 2>&1
mkdir -p "$roaming/zelvar/Clips" "$roaming/zz.zelvar.desktop" "$user_unix/AppData/Local/zz.zelvar.desktop"
echo clip > "$roaming/zelvar/Clips/a.mp4"; echo s > "$roaming/zelvar/state.db"
printf '{"output_dir":"%s"}' "$(backslashes_doubled "$user_win\\AppData\\Roaming\\zelvar\\Clips")" > "$roaming/zelvar/settings.json"
# A Desktop shortcut from an install made with the window's option.
cp "$roaming/Microsoft/Windows/Start Menu/Programs/Zelvar.lnk" "$user_unix/Desktop/Zelvar.lnk"

rc=0
"$WINE_RUN" --build "$BUILD" "$BUILD/bin/uninstall-probe.exe" --delete-settings 'C:\zt\launches.log' >"$TMP/events" 2>"$TMP/probe.err" || rc=$?
check "uninstall succeeds" test "$rc" = 0
tr -d '\r' < "$TMP/events" > "$TMP/events.txt"
expected=$(uninstall_events --delete-settings)
if [ "$(cat "$TMP/events.txt")" = "$expected" ]; then pass "seven events in order"; else fail "events: $(cat "$TMP/events.txt")"; fi

for key in 'HKEY_CURRENT_USER\Software\Zelvar' 'HKEY_CURRENT_USER\Software\Classes\zelvar' \
           'HKEY_CURRENT_USER\Software\Microsoft\Windows\CurrentVersion\Uninstall\Zelvar'; do
  reg_export "$key" "$TMP/k.reg"
  check "registry key gone: $key" test ! -s "$TMP/k.reg"
done
reg_export 'HKEY_CURRENT_USER\Software\Microsoft\Windows\CurrentVersion\Run' "$TMP/run.reg"
check "Run value gone" test -z "$(reg_value "$TMP/run.reg" 'HKEY_CURRENT_USER\Software\Microsoft\Windows\CurrentVersion\Run' Zelvar || true)"
check "start menu shortcut gone" test ! -e "$roaming/Microsoft/Windows/Start Menu/Programs/Zelvar.lnk"
check "desktop shortcut gone" test ! -e "$user_unix/Desktop/Zelvar.lnk"
check "only the uninstaller is left" test "$(ls -A "$install_unix")" = "Zelvar-Uninstall.exe"
check "clips kept" test -f "$roaming/zelvar/Clips/a.mp4"
check "other settings removed" test ! -e "$roaming/zelvar/state.db" -a ! -e "$roaming/zelvar/settings.json"
check "state folders removed" test ! -e "$roaming/zz.zelvar.desktop" -a ! -e "$user_unix/AppData/Local/zz.zelvar.desktop"

launches=$(tr -d '\r' < "$ZELVAR_PREFIX/drive_c/zt/launches.log")
sys='C:\windows\system32'
expected_launches=$(cat <<EOT
wait|$sys\\taskkill.exe|"$sys\\taskkill.exe" /F /T /IM Zelvar.exe
wait|$sys\\schtasks.exe|"$sys\\schtasks.exe" /delete /tn "Zelvar\\Zelvar Autostart" /f
wait|$sys\\schtasks.exe|"$sys\\schtasks.exe" /delete /tn "Zelvar\\Zelvar Hotkey Helper" /f
wait|$sys\\schtasks.exe|"$sys\\schtasks.exe" /query /tn "Zelvar\\Zelvar Autostart"
wait|$sys\\schtasks.exe|"$sys\\schtasks.exe" /query /tn "Zelvar\\Zelvar Hotkey Helper"
detached|$sys\\cmd.exe|"$sys\\cmd.exe" /D /V:OFF /S /C ""$sys\\ping.exe" 127.0.0.1 -n 3 >nul & rmdir /s /q "$install_win""|$sys
EOT
)
if [ "${launches,,}" = "${expected_launches,,}" ]; then pass "tools and self-delete command lines"; else
  fail "launches:"; diff <(echo "${launches,,}") <(echo "${expected_launches,,}") >&2 || true; fi
finish
