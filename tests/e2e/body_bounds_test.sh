#!/usr/bin/env bash
# Every body has a bound: a server that streams a signature file, latest.json or a newer setup
# program without end is cut off by the bound, each with a message of its own, and a payload
# file larger than the payload limit is refused before it is read. The server sends at full
# speed; the outcome and the message are checked, not the time.
source "$(dirname "$0")/lib.sh"
shared_prefix
export ZELVAR_TIME_SCALE=${ZELVAR_TIME_SCALE:-0.05}
export ZELVAR_STANDIN_LOG="C:\\zt\\standin.log"
export ZELVAR_MESSAGE_BOX_LOG='C:\zt\message-boxes.jsonl' ZELVAR_STANDIN_BOOTSTRAPPER=exit:1603
make_release "$TMP/tree" "$BUILD/standin-payload" 0.7.55
start_server "$TMP/tree" "$TMP/server"
base=$ZELVAR_DOWNLOAD_BASE
install_paths
lock_unix="$user_unix/AppData/Local/Zelvar.update-lock"
marker_unix="$user_unix/AppData/Roaming/zelvar/.update-failed"
marker_says() { python3 -c 'import json, sys; assert json.load(open(sys.argv[1]))["message"] == sys.argv[2]' "$marker_unix" "$1"; }

rc=$(run_setup "$TMP/first.err" --silent)
check "first install" test "$rc" = 0
installed=$(cat "$install_unix/resources/app/package.json")

# --- the signature file, through the install and the update mode's download -------------
for rules in "endless=1,on=.sig" "endless=1,chunk=1000,on=.sig" "endless=1,length=65537,on=.sig"; do
  rc=$(ZELVAR_DOWNLOAD_BASE="$base/f/$rules" run_setup "$TMP/s.err" --silent)
  check "install, $rules: exit 1" test "$rc" = 1
  check "install, $rules: the bound's message" \
    grep -qxF "[installer] silent install failed: signature file is larger than 64 KiB" <(lines "$TMP/s.err")
done
rm -f "$marker_unix"
rc=$(ZELVAR_DOWNLOAD_BASE="$base/f/endless=1,on=.sig" run_setup "$TMP/u.err" --update)
end_wine_processes
check "update download, endless .sig: exit 5" test "$rc" = 5
check "update download, endless .sig: the bound's message" \
  grep -qxF "[installer] update failed: signature file is larger than 64 KiB" <(lines "$TMP/u.err")
check "update download, endless .sig: the marker says so" marker_says "signature file is larger than 64 KiB"
check "update download, endless .sig: the old build restarted" \
  grep -qxF "[installer] restarted the old build after a failed update" <(lines "$TMP/u.err")
check "update download, endless .sig: no lock left" test ! -e "$lock_unix"
check "update download, endless .sig: the install is untouched" \
  test "$(cat "$install_unix/resources/app/package.json")" = "$installed"

# --- latest.json and the newer setup program, before the window --------------------------
# At full length: latest.json's 8 seconds must not be what ends these.
make_release "$TMP/tree" "$BUILD/standin-payload" 0.7.100 --setup "$BUILD/bin/Zelvar.exe"
stay_cases=(
  "endless=1,on=.json|latest.json is larger than 1 MiB"
  "endless=1,length=1048577,on=.json|latest.json is larger than 1 MiB"
  "endless=1,on=.exe|the installer named by latest.json is larger than 256 MiB"
  "endless=1,length=268435457,on=.exe|the installer named by latest.json is larger than 256 MiB"
)
for c in "${stay_cases[@]}"; do
  IFS='|' read -r rules message <<< "$c"
  ZELVAR_TIME_SCALE=1 ZELVAR_DOWNLOAD_BASE="$base/f/$rules" run_setup "$TMP/h.err" >/dev/null
  check "self-update, $rules: staying on with the bound's message" \
    grep -qxF "[installer] staying on 0.7.55: $message" <(lines "$TMP/h.err")
done
end_wine_processes

# --- a payload file beyond the payload limit: refused before a byte is read --------------
# A sparse file: its size is real, its bytes take no disk.
mkdir -p "$ZELVAR_PREFIX/drive_c/zt/payload"
truncate -s 1073741825 "$ZELVAR_PREFIX/drive_c/zt/payload/big.zip"
rm -f "$marker_unix"
rc=$(run_setup "$TMP/big.err" --update --payload 'C:\zt\payload\big.zip')
end_wine_processes
too_big='payload file C:\zt\payload\big.zip is larger than 1 GiB (1073741824 bytes); refusing to read it'
check "payload file past the limit: exit 5" test "$rc" = 5
check "payload file past the limit: the bound's message" grep -qxF "[installer] update failed: $too_big" <(lines "$TMP/big.err")
check "payload file past the limit: the marker says so" marker_says "$too_big"
check "payload file past the limit: no lock left" test ! -e "$lock_unix"
check "payload file past the limit: the install is untouched" \
  test "$(cat "$install_unix/resources/app/package.json")" = "$installed"
finish
