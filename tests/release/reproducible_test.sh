#!/usr/bin/env bash
# Two release builds of the same sources from two build folders give the same bytes: a
# second build, from nothing, in a folder of another name, against the release_build one.
#   reproducible_test.sh <dev build dir> <source dir> <first release dir> <port>
set -euo pipefail
build=$1 src=$2 first=$3 port=$4
second="$build/release-test/second-build"
rm -rf "$second"
"$src/tests/release/build_test_release.sh" "$build" "$src" "$second" "$port" >/dev/null
a="$first/bin/zelvar-setup.exe" b="$second/bin/zelvar-setup.exe"
sha_a=$(sha256sum "$a" | cut -d' ' -f1) sha_b=$(sha256sum "$b" | cut -d' ' -f1)
echo "$first: $sha_a"
echo "$second: $sha_b"
if [ "$sha_a" != "$sha_b" ]; then
  echo "FAIL: the two release builds differ; first differing bytes:" >&2
  cmp -l "$a" "$b" | head -n 20 >&2 || true
  exit 1
fi
echo "ok: the release builds are identical"
rm -rf "$second"
