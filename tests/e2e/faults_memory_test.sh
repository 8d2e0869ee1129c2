#!/usr/bin/env bash
# No memory for the payload: a server that announces a length near the limit, and a body
# without a length that grows past what the machine can give; no memory for a payload file in
# the update mode, or for latest.json before the window. Each run must end with an error chain
# (not a crash, not silently) and keep the install that is there. Wine does not start under an
# address-space limit of 1 GiB, so a real limit cannot single out the payload: the dev-build
# switch ZELVAR_TEST_MEMORY_LIMIT makes any larger allocation fail as it would.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/faults_lib.sh"
if [ ! -e "$BUILD/bin/uninstall-probe.exe" ]; then echo "skipped: the memory switch is in dev builds only"; exit 77; fi
prefix_with_release
base=$ZELVAR_DOWNLOAD_BASE

rc=$(run_setup "$TMP/install.err" --silent)
check "first install" test "$rc" = 0
snapshot "$install_unix" > "$TMP/install.snap"
reg_export "$UNINSTALL_KEY" "$TMP/install.reg"

cases=(
  # label | server rules for the payload | memory the machine can give
  "announced length of 1 GiB|length=1073741824,on=.zip|268435456"
  "announced length just under 1 GiB|length=1073741823,on=.zip|536870912"
  "no length, a body growing past the memory|chunked=1,body=67108864,on=.zip|16777216"
)
for c in "${cases[@]}"; do
  IFS='|' read -r label rules limit <<< "$c"
  rc=$(ZELVAR_DOWNLOAD_BASE="$base/f/$rules" ZELVAR_TEST_MEMORY_LIMIT=$limit run_setup "$TMP/mem.err" --silent)
  check "$label: exit 1" test "$rc" = 1
  check "$label: the out-of-memory chain" grep -qE \
    '^\[installer\] silent install failed: allocate the download buffer: .+ \(os error 8\)$' <(lines "$TMP/mem.err")
  lines "$TMP/mem.err" | grep 'silent install failed' | sed 's/^/  /'
  fault_outcome "$label" "$(same_install "$TMP/install.snap" "$install_unix" "$install_win" "$TMP/install.reg")" "$parent_unix"
done

# The same body with the memory it needs reaches the signature check, which refuses it.
rc=$(ZELVAR_DOWNLOAD_BASE="$base/f/chunked=1,body=67108864,on=.zip" ZELVAR_TEST_MEMORY_LIMIT=134217728 run_setup "$TMP/room.err" --silent)
check "with the memory it needs the body is read whole" grep -q 'silent install failed: payload signature verification FAILED' <(lines "$TMP/room.err")

# The update mode reading a payload file it has no memory for: the failure is an error like
# any other, so the marker is written, the old build started again and the lock given back.
# (A sparse file of exactly the payload limit: its size passes, its bytes take no disk.)
lock_unix="$user_unix/AppData/Local/Zelvar.update-lock"
marker_unix="$user_unix/AppData/Roaming/zelvar/.update-failed"
mkdir -p "$ZELVAR_PREFIX/drive_c/zt/payload"
truncate -s 1073741824 "$ZELVAR_PREFIX/drive_c/zt/payload/whole.zip"
export ZELVAR_STANDIN_LOG="C:\\zt\\standin.log"
standin_log="$ZELVAR_PREFIX/drive_c/zt/standin.log"
rm -f "$marker_unix" "$standin_log"
rc=$(ZELVAR_TEST_MEMORY_LIMIT=16777216 run_setup "$TMP/update.err" --update --payload 'C:\zt\payload\whole.zip')
check "update without memory for the payload file: exit 5" test "$rc" = 5
check "update without memory for the payload file: the out-of-memory chain" \
  grep -qxF "[installer] update failed: out of memory" <(lines "$TMP/update.err")
check "update without memory for the payload file: the marker says so" python3 -c '
import json, sys
assert json.load(open(sys.argv[1]))["message"] == "out of memory"' "$marker_unix"
check "update without memory for the payload file: the old build restarted" \
  grep -qxF "[installer] restarted the old build after a failed update" <(lines "$TMP/update.err")
for _ in $(seq 1 20); do [ -s "$standin_log" ] && break; sleep 0.25; done
check "update without memory for the payload file: the application runs again" grep -q 'Zelvar.exe|' "$standin_log"
check "update without memory for the payload file: no lock left" test ! -e "$lock_unix"
end_wine_processes
fault_outcome "update without memory for the payload file" \
  "$(same_install "$TMP/install.snap" "$install_unix" "$install_win" "$TMP/install.reg")" "$parent_unix"

# latest.json before the window: the body, then the parsed document, with too little memory.
# Either way the check ends with its "staying on" line and the program goes on (here to the
# missing WebView2 runtime's exit code 1), never aborting.
export ZELVAR_MESSAGE_BOX_LOG='C:\zt\message-boxes.jsonl' ZELVAR_STANDIN_BOOTSTRAPPER=exit:1603
latest_cases=(
  # label | bytes of padding in latest.json | memory | the chain after "staying on 0.7.55: "
  "no memory for the body|600000|262144|read latest.json: out of memory"
  "no memory to parse it|300000|400000|parse latest.json: out of memory"
)
for c in "${latest_cases[@]}"; do
  IFS='|' read -r label pad limit chain <<< "$c"
  python3 - "$TMP/tree/downloads/latest.json" "$pad" <<'PY'
import json, sys
json.dump({"version": "0.7.100", "pad": "p" * int(sys.argv[2]), "platforms": {"windows-x86_64": {"signature": "s"}}},
          open(sys.argv[1], "w"))
PY
  rc=$(ZELVAR_TIME_SCALE=1 ZELVAR_TEST_MEMORY_LIMIT=$limit run_setup "$TMP/latest.err")
  check "$label: staying on with the chain" grep -qxF "[installer] staying on 0.7.55: $chain" <(lines "$TMP/latest.err")
  check "$label: the program went on (exit 1, no abort)" test "$rc" = 1
done
rc=$(ZELVAR_TIME_SCALE=1 run_setup "$TMP/latest.err")
check "with the memory it needs latest.json is read and parsed" grep -qxF \
  "[installer] staying on 0.7.55: non-2xx for $base/downloads/Zelvar-Setup-0.7.100.exe: HTTP status client error (404 Not Found) for url ($base/downloads/Zelvar-Setup-0.7.100.exe)" \
  <(lines "$TMP/latest.err")
rm -f "$TMP/tree/downloads/latest.json"

faults_summary
finish
