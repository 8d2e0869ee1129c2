#!/usr/bin/env bash
# The self-update before the window: latest.json from the loopback server, the newer
# setup program verified, staged and started with this run's arguments.
source "$(dirname "$0")/lib.sh"
shared_prefix
export ZELVAR_TIME_SCALE=${ZELVAR_TIME_SCALE:-0.25}
export ZELVAR_STANDIN_LOG="C:\\zt\\standin.log"
standin_log="$ZELVAR_PREFIX/drive_c/zt/standin.log"
temp_unix="$(profile_unix)/Temp"
self_update_lines() { lines "$1" | grep -E '^\[installer\] (staying on|0\.7\.55 superseded|could not)' || true; }

# The "newer setup program" is the stand-in application: it logs how it was started.
make_release "$TMP/tree" "$BUILD/standin-payload" 0.7.55
make_release "$TMP/tree" "$BUILD/standin-payload" 0.7.100 --setup "$BUILD/bin/Zelvar.exe"
start_server "$TMP/tree" "$TMP/server"
latest="$TMP/tree/downloads/latest.json"
cp "$latest" "$TMP/latest.orig"
set_latest() { python3 - "$TMP/latest.orig" "$latest" "$1" <<'PY'
import json, sys
m = json.load(open(sys.argv[1]))
exec(sys.argv[3])
open(sys.argv[2], "w").write(m if isinstance(m, str) else json.dumps(m))
PY
}
requests_for_setup() { grep -c 'Zelvar-Setup-' "$TMP/server/requests.log" 2>/dev/null || echo 0; }

# --- newer: handed over, arguments forwarded exactly -------------------------------------
rc=$(run_setup "$TMP/h1.err" --foo 'two words' 'tail\' 'say "hi"')
check "hand-over exits 0" test "$rc" = 0
check "superseded line" grep -qxF "[installer] 0.7.55 superseded by 0.7.100, handed over" <(lines "$TMP/h1.err")
for _ in $(seq 1 20); do [ -s "$standin_log" ] && break; sleep 0.25; done
started=$(grep 'Zelvar-Setup-0.7.100.exe' "$standin_log" | tail -n1 || true)
check "newer setup staged in a zelvar-setup temp folder" grep -q 'Temp\\zelvar-setup-[0-9]*-[0-9]*\\Zelvar-Setup-0.7.100.exe|' <<<"$started"
# The command line the newer setup received, split back by CommandLineToArgvW's rules.
received=$(python3 - "$(cut -d'|' -f3- <<<"$started")" <<'PY'
import sys
line, args, i = sys.argv[1], [], 0
# argv[0]: up to the closing quote (program paths are quoted whole).
i = line.index('"', 1) + 1 if line.startswith('"') else line.find(' ')
while i < len(line):
    while i < len(line) and line[i] in ' \t': i += 1
    if i >= len(line): break
    arg, quoted = '', False
    while i < len(line) and (quoted or line[i] not in ' \t'):
        n = 0
        while i < len(line) and line[i] == '\\': n += 1; i += 1
        if i < len(line) and line[i] == '"':
            arg += '\\' * (n // 2)
            if n % 2: arg += '"'
            else: quoted = not quoted
            i += 1
        else:
            arg += '\\' * n
            if i < len(line) and (quoted or line[i] not in ' \t'): arg += line[i]; i += 1
    args.append(arg)
print('\n'.join(args))
PY
)
expected_args=$(printf '%s\n' --foo 'two words' 'tail\' 'say "hi"' --no-self-update)
if [ "$received" = "$expected_args" ]; then pass "newer setup got the arguments, then --no-self-update"
else fail "newer setup got: $(cut -d'|' -f3- <<<"$started")"; fi
end_wine_processes

# --- not newer: no download, no line ------------------------------------------------------
for v in 0.7.55 0.7.9 1.0 0.7.56-rc1; do
  set_latest "m['version'] = '$v'"
  n=$(requests_for_setup)
  rc=$(run_setup "$TMP/n.err" --no-such-flag)
  check "$v: no self-update line" test -z "$(self_update_lines "$TMP/n.err")"
  check "$v: setup program not downloaded" test "$(requests_for_setup)" = "$n"
done
cp "$TMP/latest.orig" "$latest"
asked=$(grep -c 'latest.json' "$TMP/server/requests.log" || true)
rc=$(run_setup "$TMP/skip.err" --no-self-update)
check "--no-self-update never asks the server" test "$(grep -c 'latest.json' "$TMP/server/requests.log" || true)" = "$asked"

# --- failures: one "staying on" line with the right context ------------------------------
stay() { # stay <description> <expected prefix after "staying on 0.7.55: ">
  local got; got=$(self_update_lines "$TMP/f.err")
  if [[ "$got" == "[installer] staying on 0.7.55: $2"* ]]; then pass "$1"; else fail "$1: got [$got]"; fi
}
set_latest "del m['platforms']"
run_setup "$TMP/f.err" >/dev/null; stay "no platforms" "parse latest.json: "
set_latest "m = {'version': '0.7.1', 'platforms': {'windows-x86_64': {}}}"
run_setup "$TMP/f.err" >/dev/null; stay "no signature, not newer" "parse latest.json: "
cp "$TMP/latest.orig" "$latest"
ZELVAR_DOWNLOAD_BASE="$ZELVAR_DOWNLOAD_BASE/f/status=404" run_setup "$TMP/f.err" >/dev/null
stay "404" "latest.json returned an error status: HTTP status client error (404 Not Found) for url ("
ZELVAR_DOWNLOAD_BASE="$ZELVAR_DOWNLOAD_BASE/f/stall_head=1" run_setup "$TMP/f.err" >/dev/null
stay "stalled server" "fetch latest.json: "
ZELVAR_DOWNLOAD_BASE="$ZELVAR_DOWNLOAD_BASE/f/stall=10,on=.json" run_setup "$TMP/f.err" >/dev/null
stay "stalled body" "read latest.json: "
ZELVAR_DOWNLOAD_BASE="$ZELVAR_DOWNLOAD_BASE/f/status=500,on=.exe" run_setup "$TMP/f.err" >/dev/null
stay "setup program 500" "non-2xx for https://localhost:"

# A newer setup program whose bytes do not match: nothing written to disk.
cp "$TMP/tree/downloads/Zelvar-Setup-0.7.100.exe" "$TMP/setup.bak"
printf 'tampered' >> "$TMP/tree/downloads/Zelvar-Setup-0.7.100.exe"
before=$(ls "$temp_unix" | grep -c '^zelvar-setup-' || true)
run_setup "$TMP/f.err" >/dev/null; stay "tampered setup program" "the installer named by latest.json failed its signature check: "
check "tampered setup program never written" test "$(ls "$temp_unix" | grep -c '^zelvar-setup-' || true)" = "$before"
cp "$TMP/setup.bak" "$TMP/tree/downloads/Zelvar-Setup-0.7.100.exe"
finish
