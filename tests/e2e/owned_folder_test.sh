#!/usr/bin/env bash
# Install, update and uninstall touch only folders that are Zelvar's own: a registered folder
# that names someone else's folder (a hand edit, another program) keeps every file, and the
# clips folder kept inside the install folder survives the uninstall and its self-delete.
source "$(dirname "$0")/lib.sh"
if [ ! -e "$BUILD/bin/uninstall-probe.exe" ]; then echo "skipped: dev builds only"; exit 77; fi
shared_prefix
export ZELVAR_TIME_SCALE=${ZELVAR_TIME_SCALE:-0.05}
make_release "$TMP/tree" "$BUILD/standin-payload" 0.7.55
start_server "$TMP/tree" "$TMP/server"
install_paths
drive_c="$ZELVAR_PREFIX/drive_c"
export ZELVAR_STANDIN_LOG='C:\zt\standin.log'
standin_log="$drive_c/zt/standin.log"

# set_registered <windows path>: the install folder as the application's key names it.
set_registered() {
  WINEPREFIX=$ZELVAR_PREFIX WINEDEBUG=-all wine64 reg add 'HKCU\Software\Zelvar\Zelvar' /ve /d "$1" /f >/dev/null 2>&1
}
# user_files <unix folder>: what a user keeps in a folder of their own.
user_files() {
  mkdir -p "$1/docs" "$1/photos/2024"
  echo top > "$1/top.txt"; echo thesis > "$1/docs/thesis.txt"; echo jpeg > "$1/photos/2024/a.jpg"
}
# tree_of <unix folder>: every path below it with its content digest, for before/after checks.
tree_of() { (cd "$1" && find . -type f -exec sha256sum {} + | sort -k2; find . -type d | sort); }
# uninstall <name>: the uninstall engine as the page runs it; events in $TMP/<name>.events,
# standard error in $TMP/<name>.err, recorded launches in $TMP/<name>.launches.
uninstall() {
  local name=$1 rc=0
  rm -f "$drive_c/zt/launches.log"
  "$WINE_RUN" --build "$BUILD" "$BUILD/bin/uninstall-probe.exe" 'C:\zt\launches.log' \
    >"$TMP/$name.raw" 2>"$TMP/$name.err" || rc=$?
  tr -d '\r' < "$TMP/$name.raw" > "$TMP/$name.events"
  tr -d '\r' < "$drive_c/zt/launches.log" > "$TMP/$name.launches" 2>/dev/null || : > "$TMP/$name.launches"
  return $rc
}
six_events=$(uninstall_events)

# --- a silent install without --dir never takes a registered folder that is not Zelvar's ---
precious_unix="$user_unix/Precious"; precious_win="$user_win\\Precious"
user_files "$precious_unix"
tree_of "$precious_unix" > "$TMP/precious.before"
set_registered "$precious_win"
rc=$(run_setup "$TMP/install.err" --silent)
check "install into a registered foreign folder exits 0" test "$rc" = 0
check "installed beside the user's files, in Precious\\Zelvar" test -f "$precious_unix/Zelvar/Zelvar.exe"
check "nothing installed over the user's folder" test ! -e "$precious_unix/Zelvar.exe"
check "no staging or backup folder beside Precious" test -z "$(ls -a "$user_unix" | grep -E '^Precious\.(new|old)-' || true)"
reg_export "$APP_KEY" "$TMP/app.reg"
check "the new install is what is registered" test "$(reg_value "$TMP/app.reg" "$APP_KEY" @)" = "REG_SZ	$precious_win\\Zelvar"
# user_part <unix folder>: the folder's tree without the install that went into it.
user_part() { tree_of "$1" | grep -v '\./Zelvar' || true; }
if diff "$TMP/precious.before" <(user_part "$precious_unix") >/dev/null; then
  pass "the user's files are untouched by the install"; else fail "Precious changed by the install"; fi

# --- the update mode installs into and relaunches from the same owned folder ------------
newer_payload_file
set_registered "$precious_win"
rc=$(run_setup "$TMP/update.err" --update --payload 'C:\zt\payload\new.zip')
check "update with a registered foreign folder exits 0" test "$rc" = 0
check "the update went into Precious\\Zelvar" grep -qx "new in 0.8.0" "$precious_unix/Zelvar/whatsnew.txt"
check "no lock beside the user's folder" test ! -e "$user_unix/Precious.update-lock"
check "no lock left beside the install" test ! -e "$precious_unix/Zelvar.update-lock"
for _ in $(seq 1 20); do grep -qi 'Precious\\Zelvar\\Zelvar.exe|' "$standin_log" 2>/dev/null && break; sleep 0.25; done
check "relaunched from the folder it installed into" grep -qi 'Precious\\Zelvar\\Zelvar.exe|' "$standin_log"
check "nothing started from the user's folder itself" test -z "$(grep -i 'Precious\\Zelvar.exe|' "$standin_log" || true)"
end_wine_processes
if diff "$TMP/precious.before" <(user_part "$precious_unix") >/dev/null; then
  pass "the user's files are untouched by the update"; else fail "Precious changed by the update"; fi

# --- whatever the registered folder, an install or update without a folder never asks for one ---
# registered value | where the install goes | what is removed before each run (so "gone" stays
# gone); relative values lie in the user folder.
registered_cases=(
  "Existing|Existing\\Zelvar|Existing\\Zelvar"
  "Gone\\Deeper|Gone\\Deeper\\Zelvar|Gone"
  "C:\\|C:\\Zelvar|C:\\Zelvar"
  "Missing\\ZELVAR|Missing\\ZELVAR|Missing"
)
in_user() { case $1 in C:*) echo "$1" ;; *) echo "$user_win\\$1" ;; esac; }
unix_of() { local p=${1//\\//}; echo "$drive_c/${p#C:/}"; }
user_files "$user_unix/Existing"
for c in "${registered_cases[@]}"; do
  IFS='|' read -r reg want gone <<<"$c"
  reg=$(in_user "$reg"); want=$(in_user "$want"); gone_unix=$(unix_of "$(in_user "$gone")")
  for mode in install update; do
    rm -rf "$gone_unix"
    set_registered "$reg"
    if [ $mode = install ]; then rc=$(run_setup "$TMP/reg-$mode.err" --silent)
    else rc=$(run_setup "$TMP/reg-$mode.err" --update --payload 'C:\zt\payload\new.zip'); end_wine_processes; fi
    check "$reg, $mode: exits 0" test "$rc" = 0
    check "$reg, $mode: installed into $want" test -f "$(unix_of "$want")/Zelvar.exe"
    check "$reg, $mode: no folder message" test -z "$(grep -E 'Pick |Choose |No folder' <(lines "$TMP/reg-$mode.err") || true)"
    if [ $mode = update ]; then
      check "$reg, update: the new build" grep -qx "new in 0.8.0" "$(unix_of "$want")/whatsnew.txt"
      check "$reg, update: no failure marker" test ! -e "$user_unix/AppData/Roaming/zelvar/.update-failed"
    fi
    reg_export "$APP_KEY" "$TMP/app.reg"
    check "$reg, $mode: the install is what is registered" test "$(reg_value "$TMP/app.reg" "$APP_KEY" @)" = "REG_SZ	$want"
  done
  rm -rf "$gone_unix"
done
check "the user's files beside an install are kept" test -f "$user_unix/Existing/docs/thesis.txt"
# ...and the uninstall of a registered foreign folder that is gone refuses, as for one that is there.
set_registered "$user_win\\Gone\\Deeper"
check "uninstall with a foreign folder that is gone succeeds" uninstall gone
if [ "$(cat "$TMP/gone.events")" = "$six_events" ]; then pass "gone: every stage event and success"; else
  fail "gone events: $(cat "$TMP/gone.events")"; fi
check "gone: refusal line for the self-delete" grep -qxF "[zelvar-installer] refusing self-delete: \"$(backslashes_doubled "$user_win\\Gone\\Deeper")\" is not a Zelvar-owned directory" <(lines "$TMP/gone.err")
check "gone: nothing made" test ! -e "$user_unix/Gone"

# --- the uninstall removes nothing from a registered folder that is not Zelvar's ---------
set_registered "$precious_win"
tree_of "$precious_unix" > "$TMP/precious.full"
check "uninstall with a foreign folder succeeds" uninstall foreign
if [ "$(cat "$TMP/foreign.events")" = "$six_events" ]; then pass "every stage event and success"; else
  fail "events: $(cat "$TMP/foreign.events")"; fi
if diff "$TMP/precious.full" <(tree_of "$precious_unix") >/dev/null; then pass "every file of Precious kept"; else
  fail "Precious lost files: $(diff "$TMP/precious.full" <(tree_of "$precious_unix") | head -5)"; fi
check "refusal line for the files" grep -qxF "[zelvar-installer] refusing to remove files: \"$(backslashes_doubled "$precious_win")\" is not a Zelvar-owned directory" <(lines "$TMP/foreign.err")
check "refusal line for the self-delete" grep -qxF "[zelvar-installer] refusing self-delete: \"$(backslashes_doubled "$precious_win")\" is not a Zelvar-owned directory" <(lines "$TMP/foreign.err")
check "no self-delete started" test -z "$(grep '^detached|' "$TMP/foreign.launches" || true)"

# --- a registered drive root keeps the drive's entries ------------------------------------
echo keep > "$drive_c/keep.txt"
ls -A "$drive_c" | sort > "$TMP/root.before"
set_registered 'C:\'
check "uninstall with the drive root succeeds" uninstall root
if [ "$(cat "$TMP/root.events")" = "$six_events" ]; then pass "drive root: every stage event and success"; else
  fail "drive root events: $(cat "$TMP/root.events")"; fi
check "the drive's entries are all there" diff "$TMP/root.before" <(ls -A "$drive_c" | sort)
check "a file at the drive root kept" grep -qx keep "$drive_c/keep.txt"
check "drive root: refusal line" grep -qxF '[zelvar-installer] refusing to remove files: "C:\\" is not a Zelvar-owned directory' <(lines "$TMP/root.err")

# --- a folder named ZELVAR is emptied as before, and its removal scheduled -----------------
owned_unix="$user_unix/Apps/ZELVAR"; owned_win="$user_win\\Apps\\ZELVAR"
mkdir -p "$owned_unix/resources"
echo app > "$owned_unix/Zelvar.exe"; echo x > "$owned_unix/resources/x.txt"; echo me > "$owned_unix/Zelvar-Uninstall.exe"
set_registered "$owned_win"
check "uninstall of an owned folder succeeds" uninstall owned
check "owned folder holds only the uninstaller" test "$(ls -A "$owned_unix")" = "Zelvar-Uninstall.exe"
sys='C:\windows\system32'
expected="detached|$sys\\cmd.exe|\"$sys\\cmd.exe\" /D /V:OFF /S /C \"\"$sys\\ping.exe\" 127.0.0.1 -n 3 >nul & rmdir /s /q \"$owned_win\"\"|$sys"
got=$(grep '^detached|' "$TMP/owned.launches" || true)
if [ "${got,,}" = "${expected,,}" ]; then pass "self-delete command: /D, full ping path, system folder"; else
  fail "self-delete: got [$got] want [$expected]"; fi
check "no refusal for an owned folder" test -z "$(grep refusing <(lines "$TMP/owned.err") || true)"

# --- clips kept inside the install folder survive, and the folder is not scheduled ------------
roaming="$user_unix/AppData/Roaming"
cases=(
  # output_dir relative to the owned folder | entry that must stay
  "Clips|Clips"
  "media\\clips|media"
  ".|."
)
for c in "${cases[@]}"; do
  rel=${c%%|*}; entry=${c##*|}
  rm -rf "$owned_unix"; mkdir -p "$owned_unix/resources" "$owned_unix/Clips" "$owned_unix/media/clips"
  echo app > "$owned_unix/Zelvar.exe"; echo x > "$owned_unix/resources/x.txt"
  echo clip > "$owned_unix/Clips/c1.mp4"; echo clip > "$owned_unix/media/clips/c2.mp4"
  if [ "$rel" = . ]; then echo clip > "$owned_unix/c0.mp4"; clips_win="$owned_win"; else clips_win="$owned_win\\$rel"; fi
  mkdir -p "$roaming/zelvar"
  printf '{"output_dir":"%s"}' "$(backslashes_doubled "$clips_win")" > "$roaming/zelvar/settings.json"
  set_registered "$owned_win"
  check "clips in $rel: uninstall succeeds" uninstall "clips$entry"
  if [ "$entry" = . ]; then
    check "clips in the install folder itself: every file kept" test -f "$owned_unix/c0.mp4" -a -f "$owned_unix/Zelvar.exe"
  else
    check "clips in $rel: the entry holding them is kept" test -d "$owned_unix/$entry"
    case $entry in
      Clips) check "clips in $rel: clip kept" test -f "$owned_unix/Clips/c1.mp4" ;;
      media) check "clips in $rel: clip kept" test -f "$owned_unix/media/clips/c2.mp4" ;;
    esac
    check "clips in $rel: other entries removed" test ! -e "$owned_unix/Zelvar.exe" -a ! -e "$owned_unix/resources"
  fi
  check "clips in $rel: no self-delete started" test -z "$(grep '^detached|' "$TMP/clips$entry.launches" || true)"
  check "clips in $rel: the keeping line" grep -qxF "[zelvar-installer] keeping \"$(backslashes_doubled "$owned_win")\": it holds the clips folder" <(lines "$TMP/clips$entry.err")
done
rm -f "$roaming/zelvar/settings.json"
finish
