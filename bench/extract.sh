#!/usr/bin/env bash
# Extraction of the reference payload (200 MiB in 2,500 files of mixed content, made by
# make_reference_payload.py): extract_payload (Windows build, under Wine, timed inside
# the process around the call, the payload already in memory as the pipeline holds it)
# against native `unzip -q` of the same file into an empty folder on the same disk,
# as a ratio of medians; and the extraction's peak memory beyond the payload bytes. Also
# extract_payload on every core against itself with one worker (entry after entry), same run.
#   bench/extract.sh <build dir> [runs]
set -euo pipefail
build=$(cd "$1" && pwd)
runs=${2:-7}
here=$(cd "$(dirname "$0")" && pwd)
src=$(cd "$here/.." && pwd)
export PATH=/usr/lib/wine:$PATH

source "$here/lib.sh"
payload=$(reference_payload "$build")

work=$(mktemp -d /var/tmp/zelvar-bench.XXXXXX)
prefix="$work/prefix"
cleanup() {
  WINEPREFIX="$prefix" wineserver -k 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
"$src/cmake/wine-run.sh" --build "$build" --make-prefix "$prefix"
# One wineserver for every run, started before any timing, detached from our pipes.
WINEPREFIX="$prefix" wineserver -p </dev/null >/dev/null 2>&1
mkdir -p "$prefix/drive_c/bench"
cp "$payload" "$prefix/drive_c/bench/payload.zip"

calc() { awk "BEGIN { print $1 }"; }

# The two alternate run by run, so that a change in the machine's load hits both alike.
native_times=() native_rss=0 ours_times=() ours_rss=0 peak_ws=0 before_ws=0 payload_bytes=0
one_times=() one_rss=0
for _ in $(seq "$runs"); do
  # Native peer: unzip -q into an empty folder, whole process.
  rm -rf "$work/native-out"; sync
  t0=$(now)
  /usr/bin/time -o "$work/time.txt" -f '%M' unzip -q "$payload" -d "$work/native-out"
  t1=$(now)
  native_times+=("$(calc "$t1 - $t0")")
  native_rss=$(tail -n1 "$work/time.txt")

  # extract_payload under Wine with one worker, then on every core, timed inside the process.
  rm -rf "$prefix/drive_c/bench/out"; sync
  ZELVAR_PREFIX="$prefix" /usr/bin/time -o "$work/time.txt" -f 'max_rss_kib %M' \
    "$src/cmake/wine-run.sh" --build "$build" "$build/bin/extract_bench.exe" 'C:\bench\payload.zip' 'C:\bench\out' 1 \
    >"$work/run.txt" </dev/null
  out=$(cat "$work/run.txt" "$work/time.txt" | tr -d '\r')
  one_times+=("$(awk '/^extract_seconds/ {print $2}' <<<"$out")")
  one_rss=$(awk '/^max_rss_kib/ {print $2}' <<<"$out")
  rm -rf "$prefix/drive_c/bench/out"; sync
  ZELVAR_PREFIX="$prefix" /usr/bin/time -o "$work/time.txt" -f 'max_rss_kib %M' \
    "$src/cmake/wine-run.sh" --build "$build" "$build/bin/extract_bench.exe" 'C:\bench\payload.zip' 'C:\bench\out' \
    >"$work/run.txt" </dev/null
  out=$(cat "$work/run.txt" "$work/time.txt" | tr -d '\r')
  ours_times+=("$(awk '/^extract_seconds/ {print $2}' <<<"$out")")
  ours_rss=$(awk '/^max_rss_kib/ {print $2}' <<<"$out")
  peak_ws=$(awk '/^peak_working_set_bytes/ {print $2}' <<<"$out")
  before_ws=$(awk '/^working_set_before_bytes/ {print $2}' <<<"$out")
  payload_bytes=$(awk '/^payload_bytes/ {print $2}' <<<"$out")
done
files=$(find "$work/native-out" -type f | wc -l)
bytes=$(find "$work/native-out" -type f -printf '%s\n' | awk '{ n += $1 } END { print n }')
ours_files=$(find "$prefix/drive_c/bench/out" -type f | wc -l)
[ "$ours_files" = "$files" ] || { echo "extract_bench wrote $ours_files files, unzip $files" >&2; exit 1; }

native_med=$(printf '%s\n' "${native_times[@]}" | median)
ours_med=$(printf '%s\n' "${ours_times[@]}" | median)
one_med=$(printf '%s\n' "${one_times[@]}" | median)
native_min=$(printf '%s\n' "${native_times[@]}" | sort -g | head -n1)
ours_min=$(printf '%s\n' "${ours_times[@]}" | sort -g | head -n1)
mib() { awk "BEGIN { printf \"%.1f\", ($1) / 1048576 }"; }
cat <<REPORT
reference payload: $files files, $(mib "$bytes") MiB unpacked, $(mib "$payload_bytes") MiB archive; $runs runs each
unzip -q (native, whole process)        median $(printf '%.3f' "$native_med") s   [$(printf '%s ' "${native_times[@]}")]
extract_payload (Wine, around the call) median $(printf '%.3f' "$ours_med") s   [$(printf '%s ' "${ours_times[@]}")]
extract_payload, one worker             median $(printf '%.3f' "$one_med") s   [$(printf '%s ' "${one_times[@]}")]  max RSS $(mib $((one_rss * 1024))) MiB
ratio extract_payload every core / one worker: $(ratio "$ours_med" "$one_med") (medians; $(nproc) hardware threads)
ratio extract_payload / unzip -q: $(ratio "$ours_med" "$native_med") (medians); $(ratio "$ours_min" "$native_min") (best runs, least disturbed by other load)
peak memory of the extracting process (Wine, max RSS): $(mib $((ours_rss * 1024))) MiB; payload $(mib "$payload_bytes") MiB; beyond the payload: $(mib $((ours_rss * 1024 - payload_bytes))) MiB
  peak working set $(mib "$peak_ws") MiB, working set with the payload loaded, before extracting $(mib "$before_ws") MiB: growth during extraction $(mib $((peak_ws - before_ws))) MiB
unzip -q max RSS: $(mib $((native_rss * 1024))) MiB
REPORT
