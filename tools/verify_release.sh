#!/usr/bin/env bash
# Checks that a signed setup program is the release build of this checkout: builds the release
# with the given settings (build_release.sh --unsigned), removes the Authenticode signature from
# a copy of the signed file (osslsigncode remove-signature) and compares the bytes.
#   verify_release.sh <build dir> --key K --base URL --bootstrapper FILE --sha256 HEX
#                     [--ca-bundle PEM] <signed exe>
# The settings are the publisher's, as given to build_release.sh (or the same environment).
# Exit status: 0 when the bytes match ("matches the build of <commit>"), 1 when they differ (the
# first differing offset and the part of the image it falls in), 2 when it cannot tell.
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
usage() { sed -n '5,6p' "$0" | sed 's/^# \{0,1\}//' >&2; exit 2; }
[ $# -ge 2 ] || usage
build=$1; shift
signed=${*: -1}
settings=("${@:1:$#-1}")
die() { echo "verify_release.sh: $*" >&2; exit 2; }
[ -f "$signed" ] || die "no file at $signed"
command -v osslsigncode >/dev/null || die "osslsigncode is missing (Debian package osslsigncode)"

# What is built: the commit, and whether the checkout differs from it.
if commit=$(git -C "$src" rev-parse HEAD 2>/dev/null); then
  [ -z "$(git -C "$src" status --porcelain)" ] || commit+=" with the checkout's uncommitted changes"
else
  commit="the source tree at $src (not a git checkout)"
fi

# The signature first: a file without one fails before the build.
work=$(mktemp -d); trap 'rm -rf "$work"' EXIT
osslsigncode remove-signature -in "$signed" -out "$work/stripped.exe" > "$work/remove.log" 2>&1 || {
  cat "$work/remove.log" >&2; die "cannot remove a signature from $signed (is it signed?)"; }

"$src/tools/build_release.sh" "$build" "${settings[@]}" --unsigned >&2
built="$build/bin/zelvar-setup.exe"

if cmp -s "$built" "$work/stripped.exe"; then
  echo "matches the build of $commit"
  exit 0
fi
echo "differs from the build of $commit ($built):"
python3 "$src/tools/pe_difference.py" "$built" "$work/stripped.exe" || true
exit 1
