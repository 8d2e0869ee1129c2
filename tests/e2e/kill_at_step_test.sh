#!/usr/bin/env bash
# The silent install ended at every step of the pipeline and of the swap in turn, as a crash
# or a power cut would end it (dev builds: ZELVAR_KILL_AT_STEP). After each, a second silent
# install must leave a complete, registered install, no staging or backup folder, and the
# top-level files that the user kept in the old install. Prints the steps tried and the
# installs lost.
source "$(dirname "$0")/lib.sh"
shared_prefix

make_release "$TMP/tree" "$BUILD/standin-payload" 0.7.55
start_server "$TMP/tree" "$TMP/server"
install_paths
local_unix=$(dirname "$install_unix")
KILLED=86

PIPELINE_STEPS=(install-dir-created payload-read signature-checked files-unlocked)
SWAP_STEPS=(swept staging-created unpacked preserved processes-ended install-moved-to-backup
  staging-moved-into-place backup-removed)
LATE_STEPS=(uninstaller-copied uninstall-entry-written url-handler-registered shortcuts-created)
STEPS=("${PIPELINE_STEPS[@]}" "${SWAP_STEPS[@]}" "${LATE_STEPS[@]}")

leftovers() { ls -a "$local_unix" | grep -E '^Zelvar\.(new|old)-' || true; }

# complete <label>: the install as a finished silent install leaves it, with the user's files.
complete() {
  local label=$1 ok=0 f
  for f in Zelvar.exe zelvard.exe resources/app/package.json resources/assets/readme.txt \
           resources/assets/sounds/click.wav.txt; do
    cmp -s "$BUILD/standin-payload/$f" "$install_unix/$f" || { echo "  $label: $f missing or wrong"; ok=1; }
  done
  cmp -s "$SETUP" "$install_unix/Zelvar-Uninstall.exe" || { echo "  $label: no uninstaller"; ok=1; }
  grep -qx "my notes" "$install_unix/notes.txt" 2>/dev/null || { echo "  $label: notes.txt lost"; ok=1; }
  [ -f "$install_unix/clips/a.mp4" ] || { echo "  $label: clips/a.mp4 lost"; ok=1; }
  [ -z "$(leftovers)" ] || { echo "  $label: left $(leftovers | tr '\n' ' ')"; ok=1; }
  [ -f "$start_menu_lnk" ] || { echo "  $label: no Start Menu shortcut"; ok=1; }
  reg_export "$UNINSTALL_KEY" "$TMP/u.reg"
  [ "$(reg_value "$TMP/u.reg" "$UNINSTALL_KEY" InstallLocation || true)" = "REG_SZ	\"$install_win\"" ] ||
    { echo "  $label: not registered"; ok=1; }
  return $ok
}

# The user's own top-level file and folder, put back before each step if a step lost them.
user_files() { mkdir -p "$install_unix/clips"; echo "my notes" > "$install_unix/notes.txt"; echo clip > "$install_unix/clips/a.mp4"; }

rc=$(run_setup "$TMP/first.err" --silent)
check "first install" test "$rc" = 0
user_files
check "the starting install is complete" complete start

tried=0 lost=0
for step in "${STEPS[@]}"; do
  user_files
  rc=$(ZELVAR_KILL_AT_STEP=$step run_setup "$TMP/kill-$step.err" --silent)
  if [ "$rc" != $KILLED ]; then fail "$step: the run was not ended there (exit $rc)"; continue; fi
  tried=$((tried + 1))
  rc=$(run_setup "$TMP/after-$step.err" --silent)
  if [ "$rc" = 0 ] && complete "$step"; then pass "killed after $step, then installed again"
  else lost=$((lost + 1)); fail "killed after $step: second install exit $rc: $(tr -d '\r' < "$TMP/after-$step.err" | tail -n 2)"; fi
done

# The same for a first install (no old install yet), at the steps it has.
first_tried=0 first_lost=0
for step in "${STEPS[@]}"; do
  rm -rf "$install_unix"
  rc=$(ZELVAR_KILL_AT_STEP=$step run_setup "$TMP/fkill-$step.err" --silent)
  if [ "$rc" != $KILLED ]; then fail "first install, $step: not ended there (exit $rc)"; continue; fi
  first_tried=$((first_tried + 1))
  rc=$(run_setup "$TMP/fafter-$step.err" --silent)
  user_files
  if [ "$rc" = 0 ] && complete "first install, $step"; then pass "first install killed after $step, then installed"
  else first_lost=$((first_lost + 1)); fail "first install killed after $step: exit $rc"; fi
done

echo "kill points tried: $tried on an existing install (${#STEPS[@]} named), $first_tried on a first install; installs lost: $lost and $first_lost"
check "no install lost" test $((lost + first_lost)) = 0
finish
