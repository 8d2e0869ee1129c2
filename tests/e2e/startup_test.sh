#!/usr/bin/env bash
# The real executable under Wine picks its way of running from the command line.
# The window modes first make sure the WebView2 runtime is there (running the
# embedded stand-in bootstrapper when it is not); the others never look.
source "$(dirname "$0")/lib.sh"
# Relies on the stand-in bootstrapper and the recorded message boxes of dev builds.
if ! grep -qx 'ZELVAR_BUILD_KIND:STRING=dev' "$BUILD/CMakeCache.txt"; then echo "skipped: dev builds only"; exit 77; fi
shared_prefix
tmp=$TMP

# Records of the stand-in bootstrapper's starts and of message boxes (instead of showing them).
export ZELVAR_STANDIN_BOOTSTRAPPER_LOG='C:\zt\bootstrapper-runs.log'
export ZELVAR_MESSAGE_BOX_LOG='C:\zt\message-boxes.jsonl'
runs_log="$ZELVAR_PREFIX/drive_c/zt/bootstrapper-runs.log"
boxes_log="$ZELVAR_PREFIX/drive_c/zt/message-boxes.jsonl"
forget() { rm -f "$runs_log" "$boxes_log"; }
count_lines() { if [ -e "$1" ]; then wc -l < "$1" | tr -d ' '; else echo 0; fi; }
# The folder the last bootstrapper run was staged in (from its record), as a path in the prefix.
staged_folder() {
  local exe
  exe=$(tail -n1 "$runs_log" | tr -d '\r' | cut -f1)
  exe=${exe#[Cc]:\\}
  printf '%s/drive_c/%s' "$ZELVAR_PREFIX" "$(dirname "${exe//\\//}")"
}
# The staged folder is gone, and no other one is left in the temporary folder beside it.
staged_folder_gone() {
  local dir temp
  dir=$(staged_folder); temp=$(dirname "$dir")
  [ -d "$temp" ] && [ ! -e "$dir" ] && [ -z "$(find "$temp" -maxdepth 1 -name 'zelvar-webview2-*')" ]
}

# No download server: the install modes fail at once, and the self-update says so.
export ZELVAR_DOWNLOAD_BASE=https://localhost:1
stay='[installer] staying on 0.7.55: fetch latest.json: error sending request for url (https://localhost:1/downloads/latest.json): ...'
# No WebView2 runtime can exist here: the window step itself fails, after everything before it.
window="[installer] failed to launch installer: ..."
# arguments | exit code | the line that shows which way it ran
no_window_modes=(
  "--update|5|[installer] update failed: "
  "--silent --update|5|[installer] update failed: "
  "--update --payload C:\\p.zip|5|[installer] update failed: read payload C:\\p.zip: "
  "--silent --uninstall|1|[installer] silent install failed: "
  "--silent|1|[installer] silent install failed: "
)
# arguments | whether the self-update runs (install mode without --no-self-update)
window_modes=(
  "--uninstall --no-self-update|no"
  "--uninstall|no"
  "--no-self-update|no"
  "--Silent|yes"
  "--silent=1|yes"
  "--payload C:\\p.zip|yes"
  "|yes"
)
# Standard error with the transport's own detail after the fixed context cut off.
normalised_stderr() { tr -d '\r' < "$1" | sed -E -e 's#^(\[installer\] staying on 0\.7\.55: fetch latest\.json: error sending request for url \(https://localhost:1/downloads/latest\.json\)): .*#\1: ...#' -e 's#^(\[installer\] failed to launch installer): .*#\1: ...#'; }

# run_case <args> <expected exit code> <expected stderr>
run_case() {
  local args=$1 want_rc=$2 want=$3
  # shellcheck disable=SC2086
  rc=$(run_setup "$tmp/err" $args)
  got=$(normalised_stderr "$tmp/err")
  if [ "$rc" = "$want_rc" ] && [ "$got" = "$want" ]; then pass "[$args] -> $want_rc ${want:-(no output)}"
  else fail "[$args]: exit $rc, stderr: $got (wanted $want_rc and: ${want:-nothing})"; fi
}
# lines_before <self-update yes|no> <last line>: the expected standard error of a window mode.
lines_before() { if [ "$1" = yes ]; then printf '%s\n%s' "$stay" "$2"; else printf '%s' "$2"; fi | sed '/^$/d'; }

# 1. No runtime, and a bootstrapper that fails: every window mode ends with 1 after one box.
export ZELVAR_STANDIN_BOOTSTRAPPER=exit:1603
for c in "${no_window_modes[@]}"; do
  IFS='|' read -r args want_rc line <<<"$c"
  # shellcheck disable=SC2086
  rc=$(run_setup "$tmp/err" $args)
  if [ "$rc" = "$want_rc" ] && grep -qF -- "$line" <(tr -d '\r' < "$tmp/err") && ! grep -q 'staying on' "$tmp/err"; then
    pass "[$args] -> $want_rc, $line..."
  else fail "[$args]: exit $rc, stderr: $(cat "$tmp/err") (wanted $want_rc and a line: $line)"; fi
done
check "update and silent modes neither run the bootstrapper nor show a box" \
  test "$(count_lines "$runs_log")$(count_lines "$boxes_log")" = 00
box='{"caption":"Zelvar Setup","style":16,"text":"Zelvar Setup needs the Microsoft Edge WebView2 Runtime.\n\nEdge WebView2 bootstrapper failed with exit code: 1603. You can install it manually from https://go.microsoft.com/fwlink/p/?LinkId=2124703 and re-run setup."}'
for c in "${window_modes[@]}"; do
  args=${c%|*}
  forget
  run_case "$args" 1 "$(lines_before "${c#*|}" "")"
  check "[$args] bootstrapper ran once" test "$(count_lines "$runs_log")" = 1
  check "[$args] one message box with the failure" test "$(tr -d '\r' < "$boxes_log" 2>/dev/null)" = "$box"
  check "[$args] staged folder removed" staged_folder_gone
done

# 2. The bootstrapper installs the runtime: the window step follows.
export ZELVAR_STANDIN_BOOTSTRAPPER=install
forget
run_case "" 101 "$(lines_before yes "$window")"
check "bootstrapper ran once with /silent /install" \
  bash -c '[ "$(wc -l < "$1")" = 1 ] && tr -d "\r" < "$1" | grep -qP "\\\\zelvar-webview2-\\d+-\\d+\\\\ZelvarMicrosoftEdgeWebview2Setup\\.exe\\t[^\\t]*\\t/silent\\t/install$"' _ "$runs_log"
check "no message box" test ! -e "$boxes_log"
check "staged folder removed" staged_folder_gone

# 3. Runtime present: nothing runs, and each window mode reaches the window step.
export ZELVAR_STANDIN_BOOTSTRAPPER=exit:1603
forget
for c in "${window_modes[@]}"; do run_case "${c%|*}" 101 "$(lines_before "${c#*|}" "$window")"; done
check "runtime present: no bootstrapper run and no box" test ! -e "$runs_log" -a ! -e "$boxes_log"
finish
