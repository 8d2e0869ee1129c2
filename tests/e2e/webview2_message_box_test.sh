#!/usr/bin/env bash
# The WebView2 failure message box shown for real (under Xvfb) by the setup program,
# blocking until the user presses Return; then the process ends with exit code 1.
source "$(dirname "$0")/lib.sh"
# Relies on the stand-in bootstrapper and the recorded message boxes of dev builds.
if ! grep -qx 'ZELVAR_BUILD_KIND:STRING=dev' "$BUILD/CMakeCache.txt"; then echo "skipped: dev builds only"; exit 77; fi
if [ -z "${DISPLAY:-}" ]; then
  echo "skipped: needs a display (./dev test runs the tests under Xvfb)"
  exit 77
fi
shared_prefix
setup_pid=
# The shared clean-up (servers, prefix, scratch space), after the setup program if it still runs.
trap '[ -n "$setup_pid" ] && kill "$setup_pid" 2>/dev/null; cleanup' EXIT

# No runtime in the prefix, and a bootstrapper that fails: the box must appear.
# Wine's msgbox channel prints the text the box was built with.
(
  rc=0
  ZELVAR_STANDIN_BOOTSTRAPPER=exit:1603 WINEDEBUG=-all,trace+msgbox \
    "$WINE_RUN" --build "$BUILD" "$SETUP" --no-self-update 2>"$TMP/err" >/dev/null || rc=$?
  echo "$rc" > "$TMP/rc"
) &
setup_pid=$!

# True when process $1 descends from process $2.
descends_from() {
  local pid=$1
  while [ -n "$pid" ] && [ "$pid" -gt 1 ]; do
    [ "$pid" = "$2" ] && return 0
    pid=$(awk '{print $4}' "/proc/$pid/stat" 2>/dev/null)
  done
  return 1
}
# Our box: titled "Zelvar Setup" and owned by the setup program started above (other
# tests may show windows on the same display).
window=
for _ in $(seq 1 600); do
  for w in $(xdotool search --name '^Zelvar Setup$' 2>/dev/null); do
    if descends_from "$(xdotool getwindowpid "$w" 2>/dev/null || echo 0)" "$setup_pid"; then window=$w; break 2; fi
  done
  sleep 0.2
done
check "message box window appears" test -n "$window"
if [ -n "$window" ]; then
  sleep 1
  check "the setup program waits while the box is open" test ! -e "$TMP/rc"
  xdotool windowfocus --sync "$window" key Return
fi
for _ in $(seq 1 300); do [ -e "$TMP/rc" ] && break; sleep 0.1; done
setup_pid=
check "the setup program ends once the box is closed" test -e "$TMP/rc"
rc=$(cat "$TMP/rc" 2>/dev/null || echo none)
check "exit code 1 (got $rc)" test "$rc" = 1

want='L"Zelvar Setup needs the Microsoft Edge WebView2 Runtime.\n\nEdge WebView2 bootstrapper failed with exit code: 1603. You can install it manually from https://go.microsoft.com/fwlink/p/?LinkId=2124703 and re-run setup."'
shown=$(tr -d '\r' < "$TMP/err" | sed -n 's/^.*trace:msgbox:MSGBOX_OnInit //p')
check "the box shows the failure text" test "$shown" = "$want"
grep -v ':msgbox:' "$TMP/err" > "$TMP/other" || true
check "nothing else on standard error" test ! -s "$TMP/other"
finish
