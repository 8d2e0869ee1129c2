#!/usr/bin/env bash
# The elevated copy (an administrator's split token, chosen through ZELVAR_ELEVATION_TYPE:
# Wine gives every process a full token, TokenElevationType 2, so without the seam every run
# here counts as not elevated): it installs only for its own account, refusing before
# anything is written when the folder lies in another account's profile or another account
# is signed in at the desktop (ZELVAR_SHELL_ACCOUNT), and it still hands over to a newer
# setup program, staged where only administrators write.
source "$(dirname "$0")/lib.sh"
if ! grep -qx 'ZELVAR_BUILD_KIND:STRING=dev' "$BUILD/CMakeCache.txt"; then echo "skipped: dev builds only"; exit 77; fi
shared_prefix
install_paths
make_release "$TMP/tree" "$BUILD/standin-payload" 0.7.55
start_server "$TMP/tree" "$TMP/server"
refusal="[installer] silent install failed: Setup is running as an administrator account other than yours, so run it again without administrator rights to install Zelvar for yourself."
reg() { WINEPREFIX=$ZELVAR_PREFIX WINEDEBUG=-all wine64 reg "$@" >/dev/null 2>&1; }

# Another account whose profile Windows lists.
other_sid='S-1-5-21-1111-2222-3333-1001'
reg add "HKLM\\Software\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList\\$other_sid" /v ProfileImagePath /t REG_EXPAND_SZ /d '%SystemDrive%\users\other' /f
other_unix="$ZELVAR_PREFIX/drive_c/users/other"
mkdir -p "$other_unix/Games"
# The prefix's own user: the ProfileList entry whose folder is the profile.
reg_export 'HKEY_LOCAL_MACHINE\Software\Microsoft\Windows NT\CurrentVersion\ProfileList' "$TMP/profiles.reg"
own_sid=$(python3 - "$TMP/profiles.reg" "${user_win##*\\}" <<'PY'
import re, sys
data = open(sys.argv[1], 'rb').read()
text = data.decode('utf-16') if data[:2] in (b'\xff\xfe', b'\xfe\xff') else data.decode('utf-8', 'replace')
for key, body in re.findall(r'\[[^\]]*ProfileList\\(S-[0-9-]+)\]([^\[]*)', text):
    if ('users\\\\' + sys.argv[2]).lower() in body.lower() or sys.argv[2].lower() in body.lower(): print(key); break
PY
)
check "the prefix's own account is listed ($own_sid)" test -n "$own_sid"

# --- refused: nothing written, whatever else the run would have done ------------------------
# (name | elevation | shell account | --dir)
cases=(
  "another account's profile folder|full||C:\\users\\other\\Games"
  "another account's profile, dressed up|full||$user_win\\..\\other\\Games"
  "another account at the desktop|full|$other_sid|C:\\Games"
)
for c in "${cases[@]}"; do
  IFS='|' read -r name elevation shell dir <<<"$c"
  rm -rf "$ZELVAR_PREFIX/drive_c/Games"
  rc=$(ZELVAR_ELEVATION_TYPE=$elevation ZELVAR_SHELL_ACCOUNT=$shell run_setup "$TMP/refused.err" --silent --dir "$dir")
  check "$name: exit 1 (got $rc)" test "$rc" = 1
  check "$name: the one sentence ($(lines "$TMP/refused.err" | tail -n1))" test "$(lines "$TMP/refused.err" | tail -n1)" = "$refusal"
  check "$name: nothing fetched" bash -c "! grep -q payload '$TMP/server/requests.log' 2>/dev/null"
  check "$name: no folder made" test -z "$(ls -A "$other_unix/Games")" -a ! -e "$ZELVAR_PREFIX/drive_c/Games"
  reg_export "$APP_KEY" "$TMP/app.reg"
  check "$name: nothing registered" test ! -s "$TMP/app.reg"
  check "$name: no shortcut" test ! -e "$start_menu_lnk"
done

# --- allowed: the same account installs, elevated or not ----------------------------------
rc=$(ZELVAR_ELEVATION_TYPE=full ZELVAR_SHELL_ACCOUNT=$own_sid run_setup "$TMP/own.err" --silent)
check "elevated, own account at the desktop, own profile: installs (got $rc; $(lines "$TMP/own.err" | tail -n1))" test "$rc" = 0
check "elevated, own account: installed" test -f "$install_unix/Zelvar.exe"
rc=$(run_setup "$TMP/plain.err" --silent --dir 'C:\users\other\Games')
check "not elevated: another profile's folder installs as before (got $rc)" test "$rc" = 0
check "not elevated: installed there" test -f "$other_unix/Games/Zelvar/Zelvar.exe"
rc=$(ZELVAR_ELEVATION_TYPE=limited run_setup "$TMP/limited.err" --silent --dir 'C:\users\other\Games')
check "the unelevated half of a split token: installs as before (got $rc)" test "$rc" = 0

# --- the hand-over to a newer setup program, elevated: staged, started, handed over ---------
export ZELVAR_STANDIN_LOG='C:\zt\standin.log'
standin_log="$ZELVAR_PREFIX/drive_c/zt/standin.log"
make_release "$TMP/tree" "$BUILD/standin-payload" 0.7.100 --setup "$BUILD/bin/Zelvar.exe"
rc=$(ZELVAR_ELEVATION_TYPE=full run_setup "$TMP/hand.err" --foo)
check "elevated hand-over exits 0 (got $rc)" test "$rc" = 0
check "elevated hand-over: superseded line" grep -qxF "[installer] 0.7.55 superseded by 0.7.100, handed over" <(lines "$TMP/hand.err")
for _ in $(seq 1 20); do [ -s "$standin_log" ] && break; sleep 0.25; done
check "elevated hand-over: the newer setup ran from its per-run folder" \
  grep -q 'Temp\\zelvar-setup-[0-9]*-[0-9]*\\Zelvar-Setup-0.7.100.exe|' "$standin_log"
end_wine_processes
finish
