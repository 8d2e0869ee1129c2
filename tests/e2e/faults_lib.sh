# Shared by the faults_*_test.sh scripts, sourced after lib.sh: the tally that each script
# prints at its end (faults tried, installs lost, leftovers) and the checks behind it.
faults_tried=0 installs_lost=0 leftovers_found=0

# A prefix for the script with the stand-in release served, and the default install's paths
# (install_paths), parent_unix (the folder that holds the install) and ready_unix (the file
# by which folder_holder.exe says that it holds).
prefix_with_release() {
  shared_prefix
  make_release "$TMP/tree" "$BUILD/standin-payload" 0.7.55
  start_server "$TMP/tree" "$TMP/server"
  install_paths
  parent_unix=$(dirname "$install_unix")
  ready_unix="$ZELVAR_PREFIX/drive_c/zt/held"
}

# start_holder <seconds> <folder_holder.exe arguments...>: another program holding folders,
# in the background, once it holds; the time it let go goes to $TMP/holder.end.
start_holder() {
  rm -f "$ready_unix" "$TMP/holder.end"
  ( "$WINE_RUN" --build "$BUILD" 'C:\zt\bin\folder_holder.exe' 'C:\zt\held' "$@" >/dev/null 2>&1 || true
    date +%s.%N > "$TMP/holder.end" ) &
  for _ in $(seq 1 240); do [ -e "$ready_unix" ] && return 0; sleep 0.25; done
  fail "the holder never held: $*"
}

# snapshot <folder>: every file's relative path and SHA-256, in name order.
snapshot() { (cd "$1" && find . -type f -print0 | LC_ALL=C sort -z | xargs -0r sha256sum); }

# swap_leftovers <parent>: the staging and backup folders of the swap found there.
swap_leftovers() { ls -A "$1" | grep -E '^Zelvar\.(new|old)-[0-9]+(-[0-9]+)?$' || true; }

# fault_outcome <label> <install kept: yes|no> <parent folder>: counts one fault tried,
# an install lost when it was not kept, and every swap folder left beside it.
fault_outcome() {
  local label=$1 kept=$2 parent=$3 left
  faults_tried=$((faults_tried + 1))
  if [ "$kept" = yes ]; then pass "$label: install kept"; else installs_lost=$((installs_lost + 1)); fail "$label: install lost"; fi
  left=$(swap_leftovers "$parent")
  if [ -z "$left" ]; then pass "$label: nothing left over"
  else leftovers_found=$((leftovers_found + $(wc -l <<< "$left"))); fail "$label: left $(tr '\n' ' ' <<< "$left")"; fi
}

# same_install <snapshot file> <folder> <its Windows path> <registry export file>: yes when
# the folder is byte-equal to the snapshot, its Zelvar.exe still runs, and the Add/Remove
# Programs entry is the exported one.
same_install() {
  local snap=$1 dir=$2 win_dir=$3 reg=$4
  [ "$(snapshot "$dir")" = "$(cat "$snap")" ] || { echo "  files differ from before" >&2; echo no; return; }
  [ "$(run_setup_at "$TMP/run-app.err" "$win_dir\\Zelvar.exe" --exit-after 0)" = 0 ] ||
    { echo "  Zelvar.exe does not run" >&2; echo no; return; }
  reg_export "$UNINSTALL_KEY" "$TMP/now.reg"
  cmp -s "$reg" "$TMP/now.reg" || { echo "  registration changed" >&2; echo no; return; }
  echo yes
}

faults_summary() {
  echo "faults tried: $faults_tried, installs lost: $installs_lost, leftovers: $leftovers_found"
  check "no install lost" test "$installs_lost" = 0
  check "no leftovers" test "$leftovers_found" = 0
}
