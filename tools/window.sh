#!/usr/bin/env bash
# ./dev window: the setup window as a person sees it. zelvar-setup.exe runs under Wine in a
# throwaway prefix with the stand-in window host, downloading from a loopback server that serves
# a release of the stand-in application; its page opens in Chromium, headed when there is a
# display (use it like the real window; it ends when the page closes), otherwise headless,
# going through the screens by itself with a picture of each.
#   tools/window.sh <build dir> [setup arguments, e.g. --uninstall after an install]
set -euo pipefail
BUILD=$1; shift || true
here=$(cd "$(dirname "$0")/.." && pwd)
source "$here/tools/local_release.sh"
export PATH=/usr/lib/wine:$PATH
work=$(mktemp -d "$BUILD/window.XXXXXX")
prefix=${ZELVAR_WINDOW_PREFIX:-$work/prefix}
out="$BUILD/test-output/dev-window"
cleanup() {
  stop_local_release "$work"
  # A prefix named by ZELVAR_WINDOW_PREFIX is kept, so that a later run can uninstall.
  if [ -z "${ZELVAR_WINDOW_PREFIX:-}" ]; then WINEPREFIX=$prefix wineserver -k 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

serve_local_release "$work" "$BUILD"
[ -d "$prefix/drive_c" ] || "$here/cmake/wine-run.sh" --build "$BUILD" --make-prefix "$prefix"
export ZELVAR_WINDOW_HOST=standin ZELVAR_STANDIN_URL_FILE='C:\zt\window-url.txt'
url_file="$prefix/drive_c/zt/window-url.txt"
rm -f "$url_file"
rm -rf "$out"; mkdir -p "$out"
echo "download server: $ZELVAR_DOWNLOAD_BASE (release of the stand-in application)" >&2
echo "zelvar-setup.exe $* (prefix $prefix)" >&2

( rc=0; ZELVAR_PREFIX=$prefix "$here/cmake/wine-run.sh" --build "$BUILD" "$BUILD/bin/zelvar-setup.exe" "$@" || rc=$?
  echo "$rc" > "$work/rc" ) &
setup=$!
if [ -n "${DISPLAY:-}" ]; then export ZELVAR_WINDOW_HEADED=1; echo "the window opens in Chromium" >&2
else echo "no display: going through the screens headless; pictures in $out" >&2; fi
driver=0
node "$here/tests/e2e/window_driver.mjs" show "$url_file" "$out" || driver=$?
for _ in $(seq 1 300); do [ -e "$work/rc" ] && break; sleep 0.1; done
if [ -e "$work/rc" ]; then echo "exit code: $(cat "$work/rc")" >&2
else echo "the setup program is still running; ending it" >&2; kill "$setup" 2>/dev/null || true; fi
wait "$setup" 2>/dev/null || true
echo "pictures and a record of the run: $out" >&2
exit "$driver"
