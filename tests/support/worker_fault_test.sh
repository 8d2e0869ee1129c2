#!/usr/bin/env bash
# A fault on a worker thread of a unit test program must fail it: under Wine, GoogleTest's
# own main() let such a program exit with code 0, a pass for ctest.
#   worker_fault_test.sh <build dir> <source dir> <worker_fault_probe.exe>
set -uo pipefail
build=$1 src=$2 probe=$3
out=$(mktemp "${TMPDIR:-/tmp}/worker-fault.XXXXXX")
trap 'rm -f "$out"' EXIT
"$src/cmake/wine-run.sh" --build "$build" "$probe" >"$out" 2>&1 </dev/null
rc=$?
if [ "$rc" = 0 ] || ! grep -q "unhandled exception 0xc0000005" "$out"; then
  echo "FAIL: the probe exited with $rc; expected a failure naming the access violation. Its output:"
  cat "$out"
  exit 1
fi
echo "ok: exit code $rc, $(grep -m1 'unhandled exception' "$out")"
