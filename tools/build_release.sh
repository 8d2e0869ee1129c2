#!/usr/bin/env bash
# Builds the release setup program into a build folder and prints where it is, its size and
# its SHA-256 digest; with a signing key, signs it too (sign_release.sh) into
# <build dir>/signed/zelvar-setup.exe. Used by `./dev release` and by the release tests.
#   build_release.sh <build dir> --key <minisign .pub file, or its base64 key line>
#                    --base https://host[:port] --bootstrapper <MicrosoftEdgeWebview2Setup.exe>
#                    --sha256 <its digest> [--ca-bundle <PEM file>]
#                    [--pkcs12 FILE --password-file FILE | --pkcs11-module LIB --pkcs11-key ID
#                     [--pkcs11-cert ID|PEM] [--password-file FILE]] [--timestamp URL]
#                    [--publisher NAME] [--publisher-url URL] [--verify-ca PEM] [--unsigned]
# Each option may come from the environment instead: ZELVAR_RELEASE_KEY, ZELVAR_RELEASE_BASE,
# ZELVAR_RELEASE_BOOTSTRAPPER, ZELVAR_RELEASE_BOOTSTRAPPER_SHA256, ZELVAR_RELEASE_CA_BUNDLE
# (default: Debian's ca-certificates), ZELVAR_RELEASE_PKCS12, ZELVAR_RELEASE_PASSWORD_FILE,
# ZELVAR_RELEASE_PKCS11_MODULE, ZELVAR_RELEASE_PKCS11_KEY, ZELVAR_RELEASE_PKCS11_CERT,
# ZELVAR_RELEASE_TIMESTAMP, ZELVAR_RELEASE_PUBLISHER, ZELVAR_RELEASE_PUBLISHER_URL,
# ZELVAR_RELEASE_VERIFY_CA. The password is only ever read from its file. --unsigned builds
# without signing whatever the environment says. ZELVAR_DEPS_PREFIX names the third-party prefix.
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
usage() { sed -n '5,10p' "$0" | sed 's/^# \{0,1\}//' >&2; exit 2; }
[ $# -ge 1 ] || usage
build=$1; shift
key=${ZELVAR_RELEASE_KEY:-}
base=${ZELVAR_RELEASE_BASE:-}
bootstrapper=${ZELVAR_RELEASE_BOOTSTRAPPER:-}
digest=${ZELVAR_RELEASE_BOOTSTRAPPER_SHA256:-}
ca_bundle=${ZELVAR_RELEASE_CA_BUNDLE:-}
# The signing options, as sign_release.sh takes them: from the environment, then the command line.
declare -A signing=(
  [--pkcs12]=${ZELVAR_RELEASE_PKCS12:-} [--password-file]=${ZELVAR_RELEASE_PASSWORD_FILE:-}
  [--pkcs11-module]=${ZELVAR_RELEASE_PKCS11_MODULE:-} [--pkcs11-key]=${ZELVAR_RELEASE_PKCS11_KEY:-}
  [--pkcs11-cert]=${ZELVAR_RELEASE_PKCS11_CERT:-} [--timestamp]=${ZELVAR_RELEASE_TIMESTAMP:-}
  [--publisher]=${ZELVAR_RELEASE_PUBLISHER:-} [--publisher-url]=${ZELVAR_RELEASE_PUBLISHER_URL:-}
  [--verify-ca]=${ZELVAR_RELEASE_VERIFY_CA:-})
unsigned=
while [ $# -gt 0 ]; do
  [ "$1" = --unsigned ] && { unsigned=1; shift; continue; }
  [ $# -ge 2 ] || usage
  case "$1" in
    --key) key=$2 ;;
    --base) base=$2 ;;
    --bootstrapper) bootstrapper=$2 ;;
    --sha256) digest=$2 ;;
    --ca-bundle) ca_bundle=$2 ;;
    --pkcs12|--password-file|--pkcs11-module|--pkcs11-key|--pkcs11-cert|--timestamp|--publisher|--publisher-url|--verify-ca)
      signing[$1]=$2 ;;
    *) usage ;;
  esac
  shift 2
done
missing() { echo "build_release.sh: --$1 is missing" >&2; usage; }
[ -n "$key" ] || missing key
[ -n "$base" ] || missing base
[ -n "$bootstrapper" ] || missing bootstrapper
[ -n "$digest" ] || missing sha256
sign_args=()
for option in "${!signing[@]}"; do
  [ -z "${signing[$option]}" ] || sign_args+=("$option" "${signing[$option]}")
done
[ -n "$unsigned" ] || [ ${#sign_args[@]} -eq 0 ] || "$src/tools/sign_release.sh" --check "${sign_args[@]}"
[ -n "${ZELVAR_DEPS_PREFIX:-}" ] || { echo "build_release.sh: ZELVAR_DEPS_PREFIX is not set" >&2; exit 2; }
# A .pub file holds a comment line, then the key.
[ -f "$key" ] && key=$(sed -n 2p "$key")

settings=(-DZELVAR_SIGNING_PUBLIC_KEY="$key" -DZELVAR_DOWNLOAD_BASE="$base"
  -DZELVAR_WEBVIEW2_BOOTSTRAPPER="$(realpath "$bootstrapper")" -DZELVAR_WEBVIEW2_BOOTSTRAPPER_SHA256="$digest"
  -DZELVAR_DEPS_PREFIX="$ZELVAR_DEPS_PREFIX")
[ -z "$ca_bundle" ] || settings+=(-DZELVAR_CA_BUNDLE="$(realpath "$ca_bundle")")
export ZELVAR_DEPS_PREFIX
(cd "$src" && cmake --preset release -B "$build" "${settings[@]}" >/dev/null)
# Only the setup program: the stand-ins and tests belong to dev builds.
cmake --build "$build" --target zelvar-setup >&2

exe="$build/bin/zelvar-setup.exe"
echo "path:    $exe"
echo "size:    $(stat -c %s "$exe") bytes"
echo "sha256:  $(sha256sum "$exe" | cut -d' ' -f1)"

if [ -n "$unsigned" ]; then
  exit 0
elif [ ${#sign_args[@]} -eq 0 ]; then
  # A signed file of an earlier build must not pass for this one.
  rm -f "$build/signed/zelvar-setup.exe"
  echo "signature: none, the file is unsigned (sign with --pkcs12 or --pkcs11-module)"
else
  "$src/tools/sign_release.sh" "$exe" "$build/signed/zelvar-setup.exe" "${sign_args[@]}"
fi
