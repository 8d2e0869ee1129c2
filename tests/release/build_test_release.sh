#!/usr/bin/env bash
# A release build for the tests, made the way publishers make theirs (tools/build_release.sh)
# with the settings of settings.sh.
#   build_test_release.sh <dev build dir> <source dir> <release build dir> <port> [build_release.sh options...]
# Prints the release's path, size and SHA-256 as build_release.sh does. The options after the
# port are added to build_release.sh's (signing options, --unsigned).
set -euo pipefail
build=$1 src=$2 out=$3 port=$4; shift 4
source "$src/tests/release/settings.sh"
release_settings "$build" "$src" "$port"
"$src/tools/build_release.sh" "$out" "${SETTINGS[@]}" "$@"
