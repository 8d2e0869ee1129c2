#!/usr/bin/env bash
# What a user sees: the setup program started under Wine, in a throwaway prefix.
set -euo pipefail
BUILD=$1; shift || true
here=$(cd "$(dirname "$0")/.." && pwd)
echo "zelvar-setup.exe $*" >&2
rc=0
"$here/cmake/wine-run.sh" --build "$BUILD" "$BUILD/bin/zelvar-setup.exe" --silent "$@" || rc=$?
echo "exit code: $rc" >&2
