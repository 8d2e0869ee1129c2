#!/usr/bin/env bash
# The setup window end to end: zelvar-setup.exe under Wine with the stand-in window host, its
# page in Chromium (tests/e2e/window_driver.mjs), installing from the loopback download server,
# uninstalling, and recovering from a failed install with "Try again".
source "$(dirname "$0")/lib.sh"
if ! grep -qx 'ZELVAR_BUILD_KIND:STRING=dev' "$BUILD/CMakeCache.txt"; then echo "skipped: dev builds only"; exit 77; fi
if ! command -v node >/dev/null || [ ! -x "${ZELVAR_CHROMIUM:-/usr/bin/chromium}" ] || [ ! -d "$SRC/ui/node_modules/playwright-core" ]; then
  echo "skipped: needs node, Chromium and the page's node packages (./dev installs them)"; exit 77
fi
shared_prefix
make_release "$TMP/tree" "$BUILD/standin-payload" 0.7.55
start_server "$TMP/tree" "$TMP/server"
install_paths
out="$BUILD/test-output/window${ZELVAR_WINDOWS_FILE_RULES:+-windows-rules}"
rm -rf "$out"; mkdir -p "$out"

export ZELVAR_WINDOW_HOST=standin
export ZELVAR_STANDIN_URL_FILE='C:\zt\window-url.txt'
export ZELVAR_STANDIN_LOG='C:\zt\app-starts.log'
url_file="$ZELVAR_PREFIX/drive_c/zt/window-url.txt"
starts_log="$ZELVAR_PREFIX/drive_c/zt/app-starts.log"

# window <scenario> <program> args...: runs the setup program with its window in Chromium.
# Sets rc (the program's exit code, or "none" when it did not end) and leaves its standard
# error in $TMP/<scenario>.err.
window() {
  local scenario=$1 program=$2; shift 2
  rm -f "$url_file" "$TMP/$scenario.rc"
  ( r=0; "$WINE_RUN" --build "$BUILD" "$program" "$@" 2>"$TMP/$scenario.err" >/dev/null || r=$?; echo "$r" > "$TMP/$scenario.rc" ) &
  local setup=$!
  if node "$SRC/tests/e2e/window_driver.mjs" "$scenario" "$url_file" "$out"; then pass "$scenario: the page went through its screens"
  else fail "$scenario: the page (see $out/$scenario.json)"; fi
  for _ in $(seq 1 600); do [ -e "$TMP/$scenario.rc" ] && break; sleep 0.1; done
  rc=$(cat "$TMP/$scenario.rc" 2>/dev/null || echo none)
  if [ "$rc" = none ]; then kill "$setup" 2>/dev/null || true; fi
  wait "$setup" 2>/dev/null || true
}
stop_app() { WINEPREFIX=$ZELVAR_PREFIX WINEDEBUG=-all wine64 taskkill /f /im Zelvar.exe >/dev/null 2>&1 || true; }
key_of() { reg_export "$1" "$TMP/k.reg"; test -s "$TMP/k.reg"; }
no_key() { ! key_of "$1"; }

# 1. Install mode: the page installs at once, starts the application and closes the window.
window install "$SETUP"
check "install: the process ends with 0 when the page closes (got $rc)" test "$rc" = 0
check "install: the application and the uninstaller are in place" \
  test -f "$install_unix/Zelvar.exe" -a -f "$install_unix/Zelvar-Uninstall.exe"
check "install: Add/Remove Programs entry" key_of 'HKEY_CURRENT_USER\Software\Microsoft\Windows\CurrentVersion\Uninstall\Zelvar'
check "install: launch_app started Zelvar.exe from the install folder" \
  grep -qiF "$install_win\\Zelvar.exe|" "$starts_log"
check "install: the stand-in window announced where it serves" \
  grep -q '^\[installer\] stand-in window serving on http://127\.0\.0\.1:' "$TMP/install.err"
if grep -q '[0-9a-f]\{32\}' "$TMP/install.err"; then fail "the access token was written to standard error"; else pass "the access token stays out of standard error"; fi
stop_app

# 2. Uninstall mode, from the installed uninstaller as Add/Remove Programs starts it.
roaming="$user_unix/AppData/Roaming/zelvar"
mkdir -p "$roaming"; echo '{"app_theme":"midnight"}' > "$roaming/settings.json"
window uninstall "$install_win\\Zelvar-Uninstall.exe" --uninstall
check "uninstall: the process ends with 0 (got $rc)" test "$rc" = 0
check "uninstall: registry entries removed" no_key 'HKEY_CURRENT_USER\Software\Zelvar'
check "uninstall: settings deleted as the switch asked" test ! -e "$roaming/settings.json"
check "uninstall: the application's files are gone" test ! -e "$install_unix/Zelvar.exe"
# The folder itself goes with the command interpreter the uninstaller left behind (about 2 s).
for _ in $(seq 1 100); do [ -e "$install_unix" ] || break; sleep 0.2; done
check "uninstall: the install folder is removed after the uninstaller has exited" test ! -e "$install_unix"

# 3. The elevated copy (an administrator's split token, through the seam): the install goes
#    through for its own account, and the application is not started by it; with no desktop
#    shell here to start it as the signed-in user, the done screen tells the user to start it.
#    It counts only a per-machine WebView2 runtime, so one is registered for the machine.
machine_runtime='HKLM\Software\Microsoft\EdgeUpdate\Clients\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}'
WINEPREFIX=$ZELVAR_PREFIX WINEDEBUG=-all wine64 reg add "$machine_runtime" /v pv /d 120.0.2210.91 /f >/dev/null 2>&1
rm -f "$starts_log"
export ZELVAR_ELEVATION_TYPE=full
window elevated "$SETUP" --no-self-update
unset ZELVAR_ELEVATION_TYPE
WINEPREFIX=$ZELVAR_PREFIX WINEDEBUG=-all wine64 reg delete "$machine_runtime" /f >/dev/null 2>&1
check "elevated: the process ends with 0 when the page closes (got $rc)" test "$rc" = 0
check "elevated: installed" test -f "$install_unix/Zelvar.exe"
check "elevated: the application was not started by the elevated copy" test ! -s "$starts_log"
stop_app

# 4. A failed install, then "Try again" once the fault is gone: the payload is missing on the
#    server (404) until the page shows the error.
payload="$TMP/tree/downloads/zelvar-payload-0.7.55-x86_64.zip"
mv "$payload" "$payload.away"
export ZELVAR_FIX_FAULT="mv '$payload.away' '$payload'"
rm -f "$starts_log"
window retry "$SETUP" --no-self-update
check "retry: the process ends with 0 after the second install (got $rc)" test "$rc" = 0
check "retry: the first error named the download" \
  python3 -c 'import json,sys; e=json.load(open(sys.argv[1])).get("error",""); sys.exit(0 if "404" in e else 1)' "$out/retry.json"
check "retry: installed and started" test -f "$install_unix/Zelvar.exe" -a -s "$starts_log"
stop_app
finish
