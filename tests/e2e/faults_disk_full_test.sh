#!/usr/bin/env bash
# A disk that fills up: a small tmpfs mapped as drive T: holds the install. A first install,
# a reinstall (the payload, then the user's own files, do not fit) and an update each meet
# the full disk. Each must fail with its chain, keep the old install byte-equal, runnable
# and registered as before, and leave no staging or backup folder. Needs root to mount
# (exit 77, skipped, otherwise); the tmpfs is unmounted on every way out.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/faults_lib.sh"
DISK="$TMP/disk"
mkdir -p "$DISK"
if [ "$(id -u)" != 0 ] || ! mount -t tmpfs -o size=160m,mode=0755 zelvar-faults "$DISK" 2>/dev/null; then
  echo "skipped: cannot mount a tmpfs here (needs root)"; exit 77
fi
unmount_disk() {
  # Wine's programs may still have the drive open; they go first.
  [ -z "$ZELVAR_PREFIX" ] || end_wine_processes
  umount "$DISK" 2>/dev/null || umount -l "$DISK" 2>/dev/null || true
}
trap 'unmount_disk; cleanup' EXIT
shared_prefix
ln -s "$DISK" "$ZELVAR_PREFIX/dosdevices/t:"
export ZELVAR_STANDIN_LOG='C:\zt\standin.log'
standin_log="$ZELVAR_PREFIX/drive_c/zt/standin.log"
install_unix="$DISK/Zelvar" install_win='T:\Zelvar'
marker_unix="$(profile_unix)/AppData/Roaming/zelvar/.update-failed"
DISK_FULL='(os error 112)'

# The build to install: the stand-in application with 6 MiB that do not compress.
cp -r "$BUILD/standin-payload" "$TMP/app"
head -c $((6 << 20)) /dev/urandom > "$TMP/app/resources/assets/big.bin"
make_release "$TMP/tree" "$TMP/app" 0.7.55
start_server "$TMP/tree" "$TMP/server"
# The update: the same build as version 0.8.0, as a payload file with its signature beside it.
cp -r "$TMP/app" "$TMP/app2"
printf '{\n  "name": "zelvar",\n  "version": "0.8.0"\n}\n' > "$TMP/app2/resources/app/package.json"
make_release "$TMP/tree2" "$TMP/app2" 0.8.0
mkdir -p "$ZELVAR_PREFIX/drive_c/zt/payload"
cp "$TMP/tree2/downloads/zelvar-payload-0.8.0-x86_64.zip"* "$ZELVAR_PREFIX/drive_c/zt/payload/"
payload_win='C:\zt\payload\zelvar-payload-0.8.0-x86_64.zip'

# leave_free <bytes>: fills the disk with a file of its own until about that much is free.
leave_free() {
  rm -f "$DISK/filler"
  local avail; avail=$(df -B1 --output=avail "$DISK" | tail -n1)
  [ "$avail" -le "$1" ] || fallocate -l $((avail - $1)) "$DISK/filler"
}
failed_line() { grep -x "\[installer\] $1: .*" <(lines "$2") || true; }
app_starts() { [ -f "$standin_log" ] && grep -c '^T:\\Zelvar\\Zelvar.exe|' <(tr -d '\r' < "$standin_log") || echo 0; }

# --- a first install onto a drive too small for the payload --------------------------------
leave_free $((2 << 20))
rc=$(run_setup "$TMP/first.err" --silent --dir "$install_win")
check "first install on a full disk exits 1" test "$rc" = 1
line=$(failed_line "silent install failed" "$TMP/first.err")
check "its chain: copy zip entry to disk over the disk-full text" \
  grep -qE "^\[installer\] silent install failed: copy zip entry to disk: .+ \(os error 112\)$" <<< "$line"
echo "  $line"
reg_export "$UNINSTALL_KEY" "$TMP/first.reg"
check "nothing registered" test ! -s "$TMP/first.reg"
check "nothing unpacked is left" test -z "$(ls -A "$install_unix" 2>/dev/null)"
fault_outcome "first install, payload does not fit" yes "$DISK"

# --- the install that the next cases must keep ---------------------------------------------
rm -rf "$install_unix" "$DISK/filler"
rc=$(run_setup "$TMP/install.err" --silent --dir "$install_win")
check "install with room exits 0" test "$rc" = 0
[ "$rc" = 0 ] || { lines "$TMP/install.err" | tail -n 3; df -h "$DISK"; ls -la "$DISK"; }
# What the user keeps in the install: a recording too large to carry over in the second case.
head -c $((3 << 20)) /dev/urandom > "$install_unix/recording.bin"
snapshot "$install_unix" > "$TMP/install.snap"
reg_export "$UNINSTALL_KEY" "$TMP/install.reg"
check "the install is registered" test -s "$TMP/install.reg"
payload_bytes=$(du -sB1 --apparent-size "$TMP/app" | cut -f1)

# --- a reinstall whose payload does not fit ------------------------------------------------
leave_free $((2 << 20))
rc=$(run_setup "$TMP/re1.err" --silent)
check "reinstall on a full disk exits 1" test "$rc" = 1
check "its chain: copy zip entry to disk" \
  grep -qE "^\[installer\] silent install failed: copy zip entry to disk: .+ \(os error 112\)$" <(lines "$TMP/re1.err")
fault_outcome "reinstall, payload does not fit" "$(same_install "$TMP/install.snap" "$install_unix" "$install_win" "$TMP/install.reg")" "$DISK"

# --- a reinstall where the payload fits but the user's files do not ------------------------
leave_free $((payload_bytes + (1 << 20)))
rc=$(run_setup "$TMP/re2.err" --silent)
check "reinstall without room for the user's files exits 1" test "$rc" = 1
check "its chain: preserve, copy, disk full" grep -qE \
  "^\[installer\] silent install failed: preserve files the payload does not ship: copy T:\\\\Zelvar\\\\[^:]+: .+ \(os error 112\)$" \
  <(lines "$TMP/re2.err")
fault_outcome "reinstall, user's files do not fit" "$(same_install "$TMP/install.snap" "$install_unix" "$install_win" "$TMP/install.reg")" "$DISK"

# --- an update whose payload does not fit ---------------------------------------------------
leave_free $((2 << 20))
before=$(app_starts)
rc=$(run_setup "$TMP/up.err" --update --payload "$payload_win")
check "update on a full disk exits 5" test "$rc" = 5
[ "$rc" = 5 ] || { echo "  exit code $rc; its log:"; lines "$TMP/up.err" | tail -n 8; df -h "$DISK"; }
check "its chain: copy zip entry to disk" \
  grep -qE "^\[installer\] update failed: copy zip entry to disk: .+ \(os error 112\)$" <(lines "$TMP/up.err")
check "restart line" grep -qxF "[installer] restarted the old build after a failed update" <(lines "$TMP/up.err")
check "failure marker names the disk" python3 -c '
import json, sys
m = json.load(open(sys.argv[1]))
assert m["message"].startswith("copy zip entry to disk: ") and m["message"].endswith(sys.argv[2]), m' "$marker_unix" "$DISK_FULL"
check "no update lock left" test ! -e "$DISK/Zelvar.update-lock"
for _ in $(seq 1 20); do [ "$(app_starts)" -gt "$before" ] && break; sleep 0.25; done
check "the old build was started again" test "$(app_starts)" -gt "$before"
end_wine_processes
fault_outcome "update, payload does not fit" "$(same_install "$TMP/install.snap" "$install_unix" "$install_win" "$TMP/install.reg")" "$DISK"

# --- with room again, the update goes through ----------------------------------------------
rm -f "$DISK/filler"
rc=$(run_setup "$TMP/up2.err" --update --payload "$payload_win")
check "update with room exits 0" test "$rc" = 0
[ "$rc" = 0 ] || lines "$TMP/up2.err" | tail -n 4
check "the update is in place" grep -q '"0.8.0"' "$install_unix/resources/app/package.json"
check "the user's recording survives" cmp -s <(grep ' ./recording.bin$' "$TMP/install.snap" | cut -d' ' -f1) \
  <(sha256sum < "$install_unix/recording.bin" | cut -d' ' -f1)
check "no swap folder after the update" test -z "$(swap_leftovers "$DISK")"
end_wine_processes

faults_summary
finish
