#!/usr/bin/env bash
# No memory for the payload: a server that announces a length near the limit, and a body
# without a length that grows past what the machine can give. The install must end with an
# error chain (not a crash, not silently) and keep the install that is there. Wine does not
# start under an address-space limit of 1 GiB, so a real limit cannot single out the payload:
# the dev-build switch ZELVAR_TEST_MEMORY_LIMIT makes the payload buffer fail past that size
# as an allocation would.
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

faults_summary
finish
