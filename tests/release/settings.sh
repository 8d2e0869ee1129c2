# Sourced by the release tests: the settings of the tests' release build, made the way
# publishers make theirs: the test key, the test CA, https://localhost:<port> and a stand-in
# bootstrapper file.
# release_settings <dev build dir> <source dir> <port>: fills the array SETTINGS with
# build_release.sh's options (verify_release.sh takes the same).
release_settings() {
  local build=$1 src=$2 port=$3
  # The bootstrapper file: any program with its digest; the stand-in dev builds embed is one.
  local bootstrapper="$build/release-test/bootstrapper.exe"
  mkdir -p "$(dirname "$bootstrapper")"
  # Copied only when it changed, so that a rebuild does not embed it again.
  cmp -s "$build/bin/standin-webview2-setup.exe" "$bootstrapper" || cp "$build/bin/standin-webview2-setup.exe" "$bootstrapper"
  SETTINGS=(--key "$src/tools/fixtures/minisign-test.pub" --base "https://localhost:$port"
    --bootstrapper "$bootstrapper" --sha256 "$(sha256sum "$bootstrapper" | cut -d' ' -f1)"
    --ca-bundle "$src/tools/fixtures/test-ca.pem")
}
