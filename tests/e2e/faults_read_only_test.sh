#!/usr/bin/env bash
# Read-only files and folders in the old install, left by the application or the user
# (under Wine a file or folder without write bits reads as read-only): a reinstall and an
# update succeed and leave no backup behind; read-only leftovers of earlier runs, one named
# for every likely process ID, are swept, and when something holds them so that they cannot
# be removed the install still succeeds; a user's own folders with look-alike names are
# never touched nor put in place; the uninstall removes read-only files too.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/faults_lib.sh"
prefix_with_release
# Wine hands out process IDs in multiples of 4 from a small table that it reuses at once.
LIKELY_IDS=$(seq 4 4 4096)

# The update: version 0.8.0 as a payload file with its signature beside it.
cp -r "$BUILD/standin-payload" "$TMP/app2"
printf '{\n  "name": "zelvar",\n  "version": "0.8.0"\n}\n' > "$TMP/app2/resources/app/package.json"
make_release "$TMP/tree2" "$TMP/app2" 0.8.0
mkdir -p "$ZELVAR_PREFIX/drive_c/zt/payload"
cp "$TMP/tree2/downloads/zelvar-payload-0.8.0-x86_64.zip"* "$ZELVAR_PREFIX/drive_c/zt/payload/"
payload_win='C:\zt\payload\zelvar-payload-0.8.0-x86_64.zip'

# mark_read_only: shipped files, the carried-over uninstaller, the user's file and folder.
mark_read_only() {
  mkdir -p "$install_unix/clips"
  [ -e "$install_unix/notes.txt" ] || echo "my notes" > "$install_unix/notes.txt"
  [ -e "$install_unix/clips/a.mp4" ] || echo clip > "$install_unix/clips/a.mp4"
  chmod a-w "$install_unix/Zelvar.exe" "$install_unix/Zelvar-Uninstall.exe" "$install_unix/notes.txt" \
    "$install_unix/clips/a.mp4" "$install_unix/clips" "$install_unix/resources/app/package.json" \
    "$install_unix/resources/app"
}
user_files_kept() { grep -qx "my notes" "$install_unix/notes.txt" && [ -f "$install_unix/clips/a.mp4" ]; }
registered() {
  reg_export "$UNINSTALL_KEY" "$TMP/r.reg"
  [ "$(reg_value "$TMP/r.reg" "$UNINSTALL_KEY" InstallLocation || true)" = "REG_SZ	\"$install_win\"" ]
}
complete_install() { # complete_install <version>: yes when the install is whole, registered, with the user's files
  if cmp -s "$BUILD/standin-payload/zelvard.exe" "$install_unix/zelvard.exe" && grep -q "\"$1\"" "$install_unix/resources/app/package.json" &&
     cmp -s "$SETUP" "$install_unix/Zelvar-Uninstall.exe" && user_files_kept && registered; then echo yes; else echo no; fi
}
# read_only_leftovers: one backup folder with a read-only file for every likely process ID.
read_only_leftovers() {
  local n
  for n in $LIKELY_IDS; do
    mkdir -p "$parent_unix/Zelvar.old-$n"; echo left > "$parent_unix/Zelvar.old-$n/settings.json"
    chmod a-w "$parent_unix/Zelvar.old-$n/settings.json"
  done
}

rc=$(run_setup "$TMP/install.err" --silent)
check "first install" test "$rc" = 0

# --- a reinstall and an update over read-only files and folders -------------------------
mark_read_only
rc=$(run_setup "$TMP/re.err" --silent)
check "reinstall over read-only files exits 0" test "$rc" = 0
fault_outcome "reinstall over read-only files" "$(complete_install 0.7.55)" "$parent_unix"

mark_read_only
rc=$(run_setup "$TMP/up.err" --update --payload "$payload_win")
check "update over read-only files exits 0" test "$rc" = 0
end_wine_processes  # the relaunched application
fault_outcome "update over read-only files" "$(complete_install 0.8.0)" "$parent_unix"

# --- read-only leftovers of earlier runs, one for every likely process ID ---------------
read_only_leftovers
rc=$(run_setup "$TMP/swept.err" --silent)
check "install beside read-only leftovers exits 0" test "$rc" = 0
fault_outcome "read-only leftovers for every likely ID" "$(complete_install 0.7.55)" "$parent_unix"

# --- the same leftovers held open, so that no sweep can remove them ---------------------
# The run is ended between its renames, so that its backup folder shows the name it took.
read_only_leftovers
# A stand-in holds every Zelvar.old-* folder open until it is ended.
start_holder 600 --handles-under "${install_win%\\*}" Zelvar.old-
rc=$(ZELVAR_KILL_AT_STEP=install-moved-to-backup run_setup "$TMP/held-kill.err" --silent)
check "the run was ended between its renames" test "$rc" = 86
check "its ID matched a held leftover, and its backup took the numbered name" \
  test -n "$(ls "$parent_unix" | grep -E '^Zelvar\.old-[0-9]+-1$' || true)"
rc=$(run_setup "$TMP/held.err" --silent)
check "the next install puts that backup back and installs beside the held leftovers" test "$rc" = 0
[ "$rc" = 0 ] || lines "$TMP/held.err" | tail -n 2
end_wine_processes; wait
check "the held leftovers were still there" test "$(ls "$parent_unix" | grep -c '^Zelvar\.old-')" -ge 1024
rc=$(run_setup "$TMP/after-held.err" --silent)
check "once let go, the next install exits 0" test "$rc" = 0
fault_outcome "held read-only leftovers for every likely ID" "$(complete_install 0.7.55)" "$parent_unix"

# --- a user's own folders with look-alike names ----------------------------------------
cp -r "$install_unix" "$parent_unix/Zelvar.old-0.7.50"
mkdir -p "$parent_unix/Zelvar.new-mine"; echo mine > "$parent_unix/Zelvar.new-mine/notes.txt"
snapshot "$parent_unix/Zelvar.old-0.7.50" > "$TMP/user-backup.snap"
rc=$(run_setup "$TMP/alike.err" --silent)
check "reinstall beside look-alike folders exits 0" test "$rc" = 0
# With the install folder gone, a first install must not take the user's copy for a backup.
chmod -R u+w "$install_unix"; rm -rf "$install_unix"
rc=$(run_setup "$TMP/alike-first.err" --silent)
check "first install beside look-alike folders exits 0" test "$rc" = 0
check "the first install is the payload, not the user's copy" test ! -e "$install_unix/notes.txt"
check "the user's copy is untouched" test "$(snapshot "$parent_unix/Zelvar.old-0.7.50")" = "$(cat "$TMP/user-backup.snap")"
check "the user's other folder is untouched" grep -qx mine "$parent_unix/Zelvar.new-mine/notes.txt"
faults_tried=$((faults_tried + 1))
rm -rf "$parent_unix/Zelvar.old-0.7.50" "$parent_unix/Zelvar.new-mine"

# --- the uninstall removes read-only files and folders -----------------------------------
if [ -e "$BUILD/bin/uninstall-probe.exe" ]; then
  mark_read_only
  settings_unix="$user_unix/AppData/Roaming/zelvar"
  mkdir -p "$settings_unix"; echo s > "$settings_unix/state.db"; chmod a-w "$settings_unix/state.db"
  rc=0
  "$WINE_RUN" --build "$BUILD" "$BUILD/bin/uninstall-probe.exe" --delete-settings 'C:\zt\launches.log' >/dev/null 2>&1 || rc=$?
  check "uninstall over read-only files succeeds" test "$rc" = 0
  check "only the uninstaller is left" test "$(ls -A "$install_unix")" = "Zelvar-Uninstall.exe"
  check "read-only settings removed" test ! -e "$settings_unix/state.db"
  faults_tried=$((faults_tried + 1))
fi

faults_summary
finish
