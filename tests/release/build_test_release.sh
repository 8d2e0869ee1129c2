#!/usr/bin/env bash
# A release build for the tests, made the way publishers make theirs (tools/build_release.sh):
# the test key, the test CA, https://localhost:<port> and a stand-in bootstrapper file.
#   build_test_release.sh <dev build dir> <source dir> <release build dir> <port>
# Prints the release's path, size and SHA-256 as build_release.sh does.
set -euo pipefail
build=$1 src=$2 out=$3 port=$4
# The bootstrapper file: any program with its digest; the stand-in dev builds embed is one.
bootstrapper="$build/release-test/bootstrapper.exe"
mkdir -p "$(dirname "$bootstrapper")"
# Copied only when it changed, so that a rebuild does not embed it again.
cmp -s "$build/bin/standin-webview2-setup.exe" "$bootstrapper" || cp "$build/bin/standin-webview2-setup.exe" "$bootstrapper"
"$src/tools/build_release.sh" "$out" \
  --key "$src/tools/fixtures/minisign-test.pub" --base "https://localhost:$port" \
  --bootstrapper "$bootstrapper" --sha256 "$(sha256sum "$bootstrapper" | cut -d' ' -f1)" \
  --ca-bundle "$src/tools/fixtures/test-ca.pem"
