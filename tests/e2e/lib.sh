# Shared by the end-to-end scripts: sourced with the build and source folders as $1 and $2.
set -euo pipefail
BUILD=$1
SRC=$2
SETUP="$BUILD/bin/zelvar-setup.exe"
WINE_RUN="$SRC/cmake/wine-run.sh"
failures=0

fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
pass() { echo "ok: $*"; }
check() { # check <description> <command...>
  local what=$1; shift
  if "$@"; then pass "$what"; else fail "$what"; fi
}
finish() { [ "$failures" -eq 0 ] || { echo "$failures check(s) failed" >&2; exit 1; }; }

# One Wine prefix for the whole script (made from the template, removed at exit).
shared_prefix() {
  export ZELVAR_PREFIX
  mkdir -p "$BUILD/wine-runs"
  ZELVAR_PREFIX=$(mktemp -d "$BUILD/wine-runs/e2e.XXXXXX")
  "$WINE_RUN" --build "$BUILD" --make-prefix "$ZELVAR_PREFIX"
  trap 'WINEPREFIX=$ZELVAR_PREFIX /usr/lib/wine/wineserver -k 2>/dev/null || true; rm -rf "$ZELVAR_PREFIX"' EXIT
}

# run_setup <stderr file> args...: runs the setup program, prints its exit code.
run_setup() {
  local err=$1; shift
  local rc=0
  "$WINE_RUN" --build "$BUILD" "$SETUP" "$@" 2>"$err" >/dev/null || rc=$?
  echo "$rc"
}
