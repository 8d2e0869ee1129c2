#!/usr/bin/env bash
# The release tool and the loopback server as a publisher and the tests use them.
source "$(dirname "$0")/lib.sh"
tools="$SRC/tools"
pub="$tools/fixtures/minisign-test.pub"
tmp=$TMP
SERVER_STATES+=("$tmp/server")   # stopped by the shared clean-up if a check fails midway
app="$BUILD/standin-payload"

# Default: text signatures, prehashed; with --setup also the setup program and latest.json.
python3 "$tools/release.py" --app "$app" --version 0.7.56 --out "$tmp/r" --setup "$SETUP" >/dev/null
d="$tmp/r/downloads"
zip="$d/zelvar-payload-0.7.56-x86_64.zip"
check "payload, setup and latest.json are published" test -f "$zip" -a -f "$zip.sig" -a -f "$d/Zelvar-Setup-0.7.56.exe" -a -f "$d/latest.json"
check "minisign verifies the payload" minisign -Vqm "$zip" -x "$zip.sig" -p "$pub"
check "minisign verifies the setup program" minisign -Vqm "$d/Zelvar-Setup-0.7.56.exe" -x "$d/Zelvar-Setup-0.7.56.exe.sig" -p "$pub"
algorithm() { sed -n 2p "$1" | base64 -d | head -c 2; }
check "prehashed ED by default" test "$(algorithm "$zip.sig")" = ED
check "the archive holds the application folder" \
  test "$(python3 -c 'import sys,zipfile; print("\n".join(sorted(n for n in zipfile.ZipFile(sys.argv[1]).namelist() if not n.endswith("/"))))' "$zip")" \
       = "$(cd "$app" && find . -type f | sed 's|^\./||' | sort)"
check "latest.json names the version and carries the setup program's signature" python3 - "$d/latest.json" "$d/Zelvar-Setup-0.7.56.exe.sig" <<'PY'
import json, sys
m = json.load(open(sys.argv[1]))
assert m["version"] == "0.7.56", m
assert m["platforms"]["windows-x86_64"]["signature"] == open(sys.argv[2]).read(), m
PY
first=$(sha256sum < "$zip")
python3 "$tools/release.py" --app "$app" --version 0.7.56 --out "$tmp/r" >/dev/null
check "the same folder gives the same archive" test "$(sha256sum < "$zip")" = "$first"

# Base64 form, legacy algorithm.
python3 "$tools/release.py" --app "$app" --version 0.7.57 --out "$tmp/b" --sig-form base64 --legacy --setup "$SETUP" >/dev/null
zip="$tmp/b/downloads/zelvar-payload-0.7.57-x86_64.zip"
base64 -d < "$zip.sig" > "$tmp/decoded.sig"
check "the base64 form decodes to a signature minisign verifies" minisign -Vqm "$zip" -x "$tmp/decoded.sig" -p "$pub"
check "legacy Ed with --legacy" test "$(algorithm "$tmp/decoded.sig")" = Ed
check "one line of base64" test "$(wc -l < "$zip.sig")" = 1
check "latest.json carries the base64 form too" python3 -c '
import json, sys
s = json.load(open(sys.argv[1]))["platforms"]["windows-x86_64"]["signature"]
assert s == open(sys.argv[2]).read() and s.startswith("dW50cnVzdGVk"), s' "$tmp/b/downloads/latest.json" "$tmp/b/downloads/Zelvar-Setup-0.7.57.exe.sig"

# Entry names Windows reserves for a device, anywhere in the path, and names of file streams
# (a colon past the drive prefix) are refused before signing, with the entry named; from a
# folder and from a finished archive alike.
refused_as() { # refused_as <why> <entry name> [<the entry named when zipped from a folder>]
  local out="$tmp/refused" why=$1 entry=$2 from_folder=${3:-$2}
  rm -rf "$out" && mkdir -p "$out/app"
  python3 - "$out/given.zip" "$entry" <<'PY'
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], "w") as zf:
    zf.writestr("ok.txt", b"fine")
    zf.writestr(sys.argv[2], b"refused")
PY
  local expected="release: payload entry $entry $why; refusing to sign"
  python3 "$tools/release.py" --payload "$out/given.zip" --version 0.7.58 --out "$out/r" >/dev/null 2>"$out/err" && return 1
  [ "$(cat "$out/err")" = "$expected" ] && [ ! -e "$out/r/downloads/zelvar-payload-0.7.58-x86_64.zip.sig" ] || return 1
  case $entry in */) return 0 ;; esac  # a folder cannot end in a separator on disk
  mkdir -p "$out/app/$(dirname "$entry")" && echo refused > "$out/app/$entry" && echo fine > "$out/app/ok.txt"
  python3 "$tools/release.py" --app "$out/app" --version 0.7.58 --out "$out/a" >/dev/null 2>"$out/err" && return 1
  [ "$(cat "$out/err")" = "${expected/"entry $entry $why"/"entry $from_folder $why"}" ] &&
    [ ! -e "$out/a/downloads/zelvar-payload-0.7.58-x86_64.zip.sig" ]
}
device="has a name Windows reserves for a device"
for entry in lib/nul.txt NUL Aux.tar.gz "con." "lpt1 " "com1 .h" conin\$ "CONOUT\$.log" nul/; do
  check "refuses to sign an archive holding '$entry'" refused_as "$device" "$entry"
done
# From a folder the folder's own entry comes first, and is the one named.
check "refuses to sign an archive holding 'sub/COM9/x.dll'" refused_as "$device" sub/COM9/x.dll sub/COM9/
check "an ordinary name that merely begins like a device is signed" bash -c "
  mkdir -p '$tmp/near/app' && for n in console.txt nul2 com10.h lpt auxiliary; do echo x > '$tmp/near/app/'\$n; done
  python3 '$tools/release.py' --app '$tmp/near/app' --version 0.7.58 --out '$tmp/near/r' >/dev/null"
stream="names a file stream (a colon)"
for entry in lib/a.txt:evil 'lib/a.txt::$DATA' Zelvar.exe:Zone.Identifier 1:evil C:a.txt:x ads:/; do
  check "refuses to sign an archive holding '$entry'" refused_as "$stream" "$entry"
done
check "refuses to sign an archive holding 'lib:x/b.txt'" refused_as "$stream" lib:x/b.txt lib:x/
check "a name whose only colon is its drive prefix is signed (the setup program skips it)" python3 - "$tmp" "$tools" <<'PY'
import pathlib, subprocess, sys, zipfile
tmp, tools = pathlib.Path(sys.argv[1]), sys.argv[2]
with zipfile.ZipFile(tmp / "drive.zip", "w") as zf:
    for name in ("ok.txt", "C:evil.dll", "C:\\evil.dll", "C:/evil.dll", "\\\\?\\C:\\evil.dll"):
        zf.writestr(name, b"x")
subprocess.run([sys.executable, f"{tools}/release.py", "--payload", str(tmp / "drive.zip"), "--version", "0.7.58",
                "--out", str(tmp / "drive")], check=True, stdout=subprocess.DEVNULL)
assert (tmp / "drive/downloads/zelvar-payload-0.7.58-x86_64.zip.sig").exists()
PY

# The server starts, serves over the test CA only, refuses a second start, and stops.
state=$(python3 "$tools/download_server.py" start --root "$tmp/r" --state-dir "$tmp/server")
port=$(python3 -c 'import json,sys; print(json.loads(sys.argv[1])["port"])' "$state")
pid=$(python3 -c 'import json,sys; print(json.loads(sys.argv[1])["pid"])' "$state")
fetched=$(curl -sS --cacert "$tools/fixtures/test-ca.pem" "https://localhost:$port/downloads/latest.json")
check "serves the tree over HTTPS for localhost" test "$fetched" = "$(cat "$tmp/r/downloads/latest.json")"
listening_on() { # the local addresses listening on a port, from /proc/net/tcp{,6}
  python3 - "$1" <<'PY'
import socket, struct, sys
port = int(sys.argv[1])
for table in ("/proc/net/tcp", "/proc/net/tcp6"):
    for line in open(table).readlines()[1:]:
        local, state = line.split()[1], line.split()[3]
        host, p = local.split(":")
        if state == "0A" and int(p, 16) == port:
            print(socket.inet_ntoa(struct.pack("<I", int(host, 16))) if len(host) == 8 else "ipv6:" + host)
PY
}
check "listens on 127.0.0.1 only" test "$(listening_on "$port")" = 127.0.0.1
check "refuses a second server on the same state" bash -c "! python3 '$tools/download_server.py' start --root '$tmp/r' --state-dir '$tmp/server' 2>/dev/null"
python3 "$tools/download_server.py" stop --state-dir "$tmp/server"
# (an ended process may linger as a zombie until init reaps it: its command line is then empty)
check "stops" bash -c "! grep -qs download_server /proc/$pid/cmdline && ! test -e '$tmp/server/server.json'"
finish
