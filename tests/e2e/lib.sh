# Shared by the end-to-end scripts: sourced with the build and source folders as $1 and $2.
export PATH=/usr/lib/wine:$PATH
set -euo pipefail
BUILD=$1
SRC=$2
SETUP="$BUILD/bin/zelvar-setup.exe"
WINE_RUN="$SRC/cmake/wine-run.sh"
failures=0
# Scratch space for the script, removed at exit with the prefix and any servers.
TMP=$(mktemp -d)
ZELVAR_PREFIX=${ZELVAR_PREFIX:-}
cleanup() {
  stop_servers
  if [ -n "$ZELVAR_PREFIX" ]; then
    ending_the_script=1 end_wine_processes
    rm -rf "$ZELVAR_PREFIX"
  fi
  rm -rf "$TMP"
}
trap cleanup EXIT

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
  keep_wine_server
}
# A server that stays up between the script's programs: one that a short-lived program (reg.exe)
# started shuts itself down a few seconds after it, and a program that starts just then can
# fail to start at all (exit code 1, nothing written).
keep_wine_server() { WINEPREFIX=$ZELVAR_PREFIX /usr/lib/wine/wineserver -p 2>/dev/null || true; }

# run_setup <stderr file> args...: runs the setup program, prints its exit code.
run_setup() { local err=$1; shift; run_setup_at "$err" "$SETUP" "$@"; }

# --- releases and the loopback download server --------------------------------------
# make_release <tree> <app folder> [version] [extra release.py args...]
make_release() {
  local tree=$1 app=$2 version=${3:-0.7.55}; shift 3 || shift $#
  python3 "$SRC/tools/release.py" --app "$app" --version "$version" --out "$tree" "$@" >/dev/null
}
# start_server <tree> <state dir> [port]: starts it (on any free port unless one is named) and
# exports ZELVAR_DOWNLOAD_BASE and SERVER_PORT.
start_server() {
  local tree=$1 state=$2 port=${3:-0}
  python3 "$SRC/tools/download_server.py" start --root "$tree" --state-dir "$state" --port "$port" >/dev/null
  SERVER_PORT=$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["port"])' "$state/server.json")
  export SERVER_PORT ZELVAR_DOWNLOAD_BASE="https://localhost:$SERVER_PORT"
  SERVER_STATES+=("$state")
}
SERVER_STATES=()
# newer_payload_file: the stand-in application's next build (0.8.0, with one more file,
# whatsnew.txt) as the payload file C:\zt\payload\new.zip with its signature beside it, the
# way the application hands an update over.
newer_payload_file() {
  cp -r "$BUILD/standin-payload" "$TMP/app2"
  printf '{\n  "name": "zelvar",\n  "version": "0.8.0"\n}\n' > "$TMP/app2/resources/app/package.json"
  echo "new in 0.8.0" > "$TMP/app2/whatsnew.txt"
  make_release "$TMP/tree2" "$TMP/app2" 0.8.0
  mkdir -p "$ZELVAR_PREFIX/drive_c/zt/payload"
  cp "$TMP/tree2/downloads/zelvar-payload-0.8.0-x86_64.zip" "$ZELVAR_PREFIX/drive_c/zt/payload/new.zip"
  cp "$TMP/tree2/downloads/zelvar-payload-0.8.0-x86_64.zip.sig" "$ZELVAR_PREFIX/drive_c/zt/payload/new.zip.sig"
}
stop_servers() {
  local s
  for s in "${SERVER_STATES[@]}"; do python3 "$SRC/tools/download_server.py" stop --state-dir "$s" >/dev/null 2>&1 || true; done
}

# --- the prefix as Windows sees it ------------------------------------------------------
wine_user() { ls "$ZELVAR_PREFIX/drive_c/users" | grep -vx Public | head -n1; }
profile_unix() { echo "$ZELVAR_PREFIX/drive_c/users/$(wine_user)"; }
profile_win() { echo "C:\\users\\$(wine_user)"; }
# Ends every program running in the prefix (a relaunched application, a stand-in), and waits
# for the server to be gone: a program started while it is still shutting down can fail to
# start at all (exit code 1, nothing written).
end_wine_processes() {
  WINEPREFIX=$ZELVAR_PREFIX /usr/lib/wine/wineserver -k 2>/dev/null || true
  WINEPREFIX=$ZELVAR_PREFIX /usr/lib/wine/wineserver -w 2>/dev/null || true
  [ -n "${ending_the_script:-}" ] || keep_wine_server
}
# Sets user_unix/user_win (the profile), install_unix/install_win (the default install folder)
# and start_menu_lnk (the Start Menu shortcut's file).
install_paths() {
  user_unix=$(profile_unix); user_win=$(profile_win)
  install_unix="$user_unix/AppData/Local/Zelvar"; install_win="$user_win\\AppData\\Local\\Zelvar"
  start_menu_lnk="$user_unix/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/Zelvar.lnk"
}
# The registry keys the install writes.
UNINSTALL_KEY='HKEY_CURRENT_USER\Software\Microsoft\Windows\CurrentVersion\Uninstall\Zelvar'
APP_KEY='HKEY_CURRENT_USER\Software\Zelvar\Zelvar'
SCHEME_KEY='HKEY_CURRENT_USER\Software\Classes\zelvar\shell\open\command'
# backslashes_doubled <text>: the text as a JSON string or the program's quoted, escaped form holds it.
backslashes_doubled() { printf '%s' "$1" | sed 's/\\/\\\\/g'; }
# uninstall_events [--delete-settings]: the uninstall engine's events in order, then its success.
uninstall_events() {
  printf '%s\n' 'uninstall-progress {"stage":"Closing Zelvar","progress":0.05}' \
    'uninstall-progress {"stage":"Removing scheduled tasks","progress":0.2}' \
    'uninstall-progress {"stage":"Removing shortcuts","progress":0.4}' \
    'uninstall-progress {"stage":"Removing registry entries","progress":0.6}'
  [ "${1:-}" = --delete-settings ] && printf '%s\n' 'uninstall-progress {"stage":"Deleting settings","progress":0.75}'
  printf '%s\n' 'uninstall-progress {"stage":"Removing files","progress":0.9}' \
    'uninstall-progress {"stage":"Finalizing","progress":1}' 'result ok'
}
# The program's standard error without the carriage returns of Windows line ends.
lines() { tr -d '\r' < "$1"; }
# reg_export <key> <file>: exports a key of the prefix's registry (missing key: empty file).
reg_export() {
  local key=$1 out=$2 inside="$ZELVAR_PREFIX/drive_c/zt/export.reg"
  rm -f "$out" "$inside"
  (cd "$ZELVAR_PREFIX/drive_c" && WINEPREFIX=$ZELVAR_PREFIX WINEDEBUG=-all wine64 reg export "$key" 'C:\zt\export.reg' /y) >/dev/null 2>&1 || true
  if [ -e "$inside" ]; then mv "$inside" "$out"; else : > "$out"; fi
}
# reg_value <export file> <key> [name]: "TYPE<TAB>DATA"
reg_value() { python3 "$SRC/tests/e2e/regread.py" "$@"; }
# run_setup_at <stderr file> <C:\ path of a program in the prefix> args...
run_setup_at() {
  local err=$1 prog=$2; shift 2
  local rc=0
  "$WINE_RUN" --build "$BUILD" "$prog" "$@" 2>"$err" >/dev/null || rc=$?
  echo "$rc"
}
