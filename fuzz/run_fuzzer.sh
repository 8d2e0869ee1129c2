#!/usr/bin/env bash
# Runs one fuzzer: every input of the committed corpus first, then new inputs for the given
# seconds. New inputs and any crashing input go under the scratch folder, never into the
# committed corpus. Prints the run's executions and coverage; fails on any finding.
#   run_fuzzer.sh <fuzzer> <committed corpus> <scratch folder> <seconds> [libFuzzer flags...]
set -euo pipefail
fuzzer=$1 corpus=$2 scratch=$3 seconds=$4; shift 4
name=$(basename "$fuzzer")
mkdir -p "$scratch/corpus" "$scratch/artifacts"
log="$scratch/fuzz.log"
export ASAN_SYMBOLIZER_PATH=${ASAN_SYMBOLIZER_PATH:-$(command -v llvm-symbolizer-16 || echo /usr/lib/llvm-16/bin/llvm-symbolizer)}
rc=0
"$fuzzer" -max_total_time="$seconds" -timeout=60 -rss_limit_mb=2560 -print_final_stats=1 \
  -artifact_prefix="$scratch/artifacts/" "$@" "$scratch/corpus" "$corpus" >"$log" 2>&1 || rc=$?
# libFuzzer's closing figures: executions, and the coverage of the last status line.
execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n1)
cov=$(grep -oE 'cov: [0-9]+ ft: [0-9]+' "$log" | tail -n1 || true)
units=$(grep -oE 'corp: [0-9]+/[0-9]+[a-zA-Z]*' "$log" | tail -n1 || true)
echo "$name: ${seconds}s, executions ${execs:-?}, ${cov:-cov: ?}, ${units:-corp: ?}, exit $rc"
if [ "$rc" -ne 0 ]; then
  tail -n 60 "$log" >&2
  ls "$scratch/artifacts" >&2
fi
exit "$rc"
