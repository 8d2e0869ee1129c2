# Shared by the faults_*_test.sh scripts, sourced after lib.sh: the tally that each script
# prints at its end (faults tried, installs lost, leftovers) and the checks behind it.
faults_tried=0 installs_lost=0 leftovers_found=0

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
