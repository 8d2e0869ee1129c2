#!/usr/bin/env bash
# Another program holds the install folder: a stand-in outside it (folder_holder.exe) keeps
# a handle to the folder itself without delete sharing, or has it as its current folder,
# the two holds under which Wine refuses a folder rename. Held past the rename's retry
# window, the reinstall fails with the user's text and keeps the old install; let go within
# the window, the reinstall completes.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/faults_lib.sh"
prefix_with_release

rc=$(run_setup "$TMP/install.err" --silent)
check "first install" test "$rc" = 0
echo "my notes" > "$install_unix/notes.txt"
snapshot "$install_unix" > "$TMP/install.snap"
reg_export "$UNINSTALL_KEY" "$TMP/install.reg"

holding_text="Something is holding the Zelvar folder open, so it cannot be replaced. Close Zelvar (check the tray), close any Explorer window showing $install_win, and try again."
denied_text="[access-denied]: Windows would not let setup replace the Zelvar folder at $install_win. Something still has it open. Close Zelvar from the tray and any window showing that folder, then try again, or run setup as administrator."

# Under Windows' file rules a file held open inside the folder holds it too (Windows answers
# 5 where Wine lets the folder move), as a virus scanner busy with the old files does.
holds=("--handle|$install_win|$holding_text" "--cwd|$install_win|$holding_text")
if [ "${ZELVAR_WINDOWS_FILE_RULES:-}" = 1 ]; then
  export ZELVAR_HELD_FILES='C:\zt\held-files.txt'
  holds+=("--file|$install_win\notes.txt|$denied_text")
fi

for hold in "${holds[@]}"; do
  IFS='|' read -r how what holding_text <<<"$hold"
  # Held for longer than the retry window (15 s at 1/5 here; rename_retry_full_test runs it whole).
  start_holder 600 "$how" "$what"
  rc=$(ZELVAR_TIME_SCALE=0.2 run_setup "$TMP/held$how.err" --silent)
  check "$how held throughout: exit 1" test "$rc" = 1
  check "$how held throughout: the holding text" \
    grep -qxF "[installer] silent install failed: $holding_text" <(lines "$TMP/held$how.err")
  end_wine_processes; wait
  fault_outcome "folder held ($how) past the retry window" \
    "$(same_install "$TMP/install.snap" "$install_unix" "$install_win" "$TMP/install.reg")" "$parent_unix"

  # Let go after 4 s, within the full 15 s window: the install waits for it and completes.
  start_holder 4 "$how" "$what"
  rc=$(run_setup "$TMP/let-go$how.err" --silent)
  finished=$(date +%s.%N)
  wait
  check "$how let go within the window: exit 0" test "$rc" = 0
  check "$how let go within the window: the install waited for it" \
    python3 -c 'import sys; sys.exit(0 if float(sys.argv[1]) <= float(sys.argv[2]) else 1)' "$(cat "$TMP/holder.end")" "$finished"
  fault_outcome "folder held ($how) and let go within the window" \
    "$(same_install "$TMP/install.snap" "$install_unix" "$install_win" "$TMP/install.reg")" "$parent_unix"
done

faults_summary
finish
