#!/usr/bin/env bash
# The WebView2 window as far as it goes without the runtime: it finds the runtime's client
# library through the registry, loads it, asks it for an environment (with the user data folder
# outside the install folder) and, when the runtime fails, ends with 101 and one line saying why.
# The library here is the stand-in of tools/standin/standin_webview2_runtime.cpp.
source "$(dirname "$0")/lib.sh"
if [ ! -e "$BUILD/bin/EmbeddedBrowserWebView.dll" ]; then echo "skipped: dev builds only"; exit 77; fi
if [ -z "${DISPLAY:-}" ]; then echo "skipped: needs a display for the window (./dev test runs the tests under Xvfb)"; exit 77; fi
shared_prefix
user_win=$(profile_win)
export ZELVAR_STANDIN_BOOTSTRAPPER=install  # the runtime counts as installed from the first run on
runtime_win='C:\zt\EdgeWebView\Application\120.0.2210.91'
runtime_unix="$ZELVAR_PREFIX/drive_c/zt/EdgeWebView/Application/120.0.2210.91"
state_key='HKCU\Software\Microsoft\EdgeUpdate\ClientState\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}'
export ZELVAR_STANDIN_RUNTIME_LOG='C:\zt\runtime-calls.log'
calls="$ZELVAR_PREFIX/drive_c/zt/runtime-calls.log"

# 1. Registered, but no files where the registry points.
WINEPREFIX=$ZELVAR_PREFIX WINEDEBUG=-all wine64 reg add "$state_key" /v EBWebView /d "$runtime_win" /f >/dev/null 2>&1
rc=$(run_setup "$TMP/err" --no-self-update)
check "no runtime files: exit 101 (got $rc)" test "$rc" = 101
check "no runtime files: one line naming the failure" test "$(tr -d '\r' < "$TMP/err")" = \
  "[installer] failed to launch installer: the Microsoft Edge WebView2 Runtime is registered but its files were not found"

# 2. The client library is there and refuses to make an environment.
mkdir -p "$runtime_unix/EBWebView/x64"
cp "$BUILD/bin/EmbeddedBrowserWebView.dll" "$runtime_unix/EBWebView/x64/"
for result in 80070005:"(0x80070005)" 80004005:"(0x80004005)"; do
  rm -f "$calls"
  rc=$(ZELVAR_STANDIN_RUNTIME_RESULT=${result%%:*} run_setup "$TMP/err" --uninstall)
  check "runtime fails with ${result%%:*}: exit 101 (got $rc)" test "$rc" = 101
  line=$(tr -d '\r' < "$TMP/err")
  if [[ "$line" == "[installer] failed to launch installer: create the web view environment: "*"${result#*:}" ]] &&
     [ "$(wc -l < "$TMP/err")" = 1 ]; then pass "runtime fails with ${result%%:*}: $line"
  else fail "runtime fails with ${result%%:*}: stderr: $line"; fi
  check "the environment was asked for once, for the installed runtime, with our data folder" test \
    "$(tr -d '\r' < "$calls" 2>/dev/null)" = \
    "check=1 kind=0 folder=$user_win\\AppData\\Local\\zz.zelvar.installer\\EBWebView options=null handler=qi ok"
done

# 3. A runtime that makes the web view, which plays one session: it moves the window, asks for a
#    new window as a target=_blank link would, then closes the window (the stand-in's header).
rm -f "$calls"
rc=$(ZELVAR_STANDIN_RUNTIME_RESULT=0 run_setup "$TMP/err" --no-self-update)
check "a session: exit 0 (got $rc)" test "$rc" = 0
check "a session: nothing on standard error ($(tr -d '\r' < "$TMP/err"))" test ! -s "$TMP/err"
session=$(tr -d '\r' < "$calls" 2>/dev/null)
logged() { grep -qxF -- "$1" <<<"$session" || { echo "runtime calls:"; echo "$session"; return 1; } >&2; }
check "a session: the controller is made for the window" logged "controller parent=window"
check "a session: the page is loaded" grep -qx "navigate https://zelvar-setup.localhost/index.html colour variable=.*" <<<"$session"
check "a session: the web view's ground is the page's first colour" logged "background=FF14121C"
# Set for the controller only: a variable would reach the application and every other child.
check "a session: no background colour in the environment of children" \
  logged "navigate https://zelvar-setup.localhost/index.html colour variable=unset"
check "a session: moving the window tells the controller" logged "move: the controller was told"
check "a session: a new window is refused" logged "new window https://example.com/: refused"
check "a session: the controller is closed with the window" logged "controller closed"

# 4. The window is closed while the web view is being made, and the runtime aborts it (E_ABORT)
#    before the window is gone: the user's close, so a clean exit.
rm -f "$calls"
rc=$(ZELVAR_STANDIN_RUNTIME_RESULT=0 ZELVAR_STANDIN_RUNTIME_SCENARIO=close-while-creating run_setup "$TMP/err" --no-self-update)
check "closed while the web view is made: exit 0 (got $rc)" test "$rc" = 0
check "closed while the web view is made: nothing on standard error ($(tr -d '\r' < "$TMP/err"))" test ! -s "$TMP/err"
check "closed while the web view is made: the controller was asked for" grep -qxF "controller parent=window" <(tr -d '\r' < "$calls")
# 5. The elevated copy (ZELVAR_ELEVATION_TYPE=full) loads only the per-machine runtime under
#    Program Files (the version folder of the HKLM "pv"): the folder HKCU names, first in line
#    for everyone else, holds a file that would fail to load, and is never touched. Its web
#    view data goes into a per-run folder of its own, only administrators'.
machine_win='C:\Program Files\Microsoft\EdgeWebView\Application\121.0.1'
machine_unix="$ZELVAR_PREFIX/drive_c/Program Files/Microsoft/EdgeWebView/Application/121.0.1"
mkdir -p "$machine_unix/EBWebView/x64"
cp "$BUILD/bin/EmbeddedBrowserWebView.dll" "$machine_unix/EBWebView/x64/"
echo "not a library" > "$runtime_unix/EBWebView/x64/EmbeddedBrowserWebView.dll"
machine_client='HKLM\Software\Microsoft\EdgeUpdate\Clients\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}'
WINEPREFIX=$ZELVAR_PREFIX WINEDEBUG=-all wine64 reg add "$machine_client" /v pv /d 121.0.1 /f >/dev/null 2>&1
rc=$(run_setup "$TMP/err" --uninstall)
check "not elevated: the runtime HKCU names is the one tried (got $rc)" \
  grep -qF "load the WebView2 runtime at $runtime_win\EBWebView\x64\EmbeddedBrowserWebView.dll" <(tr -d '\r' < "$TMP/err")
rm -f "$calls"
rc=$(ZELVAR_ELEVATION_TYPE=full ZELVAR_STANDIN_RUNTIME_RESULT=80004005 run_setup "$TMP/err" --uninstall)
line=$(tr -d '\r' < "$TMP/err")
check "elevated: exit 101 from the per-machine runtime's refusal (got $rc: $line)" test "$rc" = 101
check "elevated: the per-machine runtime was loaded, not the user's ($line)" \
  grep -q '^\[installer\] failed to launch installer: create the web view environment: .*(0x80004005)$' <<<"$line"
asked=$(tr -d '\r' < "$calls" 2>/dev/null)
data_folder=$(sed -n 's/^check=1 kind=0 folder=\(.*\) options=null handler=qi ok$/\1/p' <<<"$asked")
check "elevated: the data folder is a per-run folder in the temporary folder ($asked)" \
  test "${data_folder%-*-*}" = "$user_win\Temp\zelvar-webview2-data"
check "elevated: the per-run data folder is gone after the run" \
  test -z "$(ls "$(profile_unix)/Temp" | grep '^zelvar-webview2-data-' || true)"
finish
