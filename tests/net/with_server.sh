#!/usr/bin/env bash
# Runs a test executable under Wine with a loopback download server around it:
#   with_server.sh <build dir> <source dir> <test.exe> [args...]
# Makes release trees of the stand-in payload with tools/release.py, starts
# tools/download_server.py on free ports, passes the ports to the test through the
# environment (Wine hands the Unix environment to Windows programs) and stops the server.
#   /downloads/...         text signatures, prehashed "ED"
#   /b64/downloads/...     base64 signatures, legacy "Ed"
#   /legacy/downloads/...  text signatures, legacy "Ed"
#   /crlf/downloads/...    text signatures with CR LF line ends and a trailing blank line
set -euo pipefail
BUILD=$1 SRC=$2; shift 2
tools="$SRC/tools"
work=$(mktemp -d "${TMPDIR:-/tmp}/zelvar-net.XXXXXX")
cleanup() {
  python3 "$tools/download_server.py" stop --state-dir "$work/server" || true
  rm -rf "$work"
}
trap cleanup EXIT

tree="$work/tree"
payload="$BUILD/standin-payload"
python3 "$tools/release.py" --app "$payload" --version 0.7.55 --out "$tree" >/dev/null
python3 "$tools/release.py" --app "$payload" --version 0.7.55 --out "$tree/b64" --sig-form base64 --legacy >/dev/null
python3 "$tools/release.py" --app "$payload" --version 0.7.55 --out "$tree/legacy" --legacy >/dev/null
python3 "$tools/release.py" --app "$payload" --version 0.7.55 --out "$tree/crlf" >/dev/null
sig="$tree/crlf/downloads/zelvar-payload-0.7.55-x86_64.zip.sig"
{ sed 's/$/\r/' "$sig"; printf '\r\n'; } > "$sig.new" && mv "$sig.new" "$sig"

state=$(python3 "$tools/download_server.py" start --root "$tree" --state-dir "$work/server" --lifetime 1800)
port_of() { python3 -c 'import json,sys; print(json.loads(sys.argv[1])[sys.argv[2]])' "$state" "$1"; }
export ZELVAR_TEST_PORT ZELVAR_TEST_MIRROR_PORT ZELVAR_TEST_UNTRUSTED_PORT ZELVAR_TEST_OTHER_HOST_PORT
export ZELVAR_TEST_CN_ONLY_PORT
export ZELVAR_TEST_TLS13_PORT ZELVAR_TEST_TLS12_PORT ZELVAR_TEST_TLS12_RSA_PORT ZELVAR_TEST_SILENT_PORT
export ZELVAR_TEST_PROXY_PORT ZELVAR_TEST_CLOSE_NOTIFY_PORT ZELVAR_DOWNLOAD_BASE
ZELVAR_TEST_PORT=$(port_of port)
ZELVAR_TEST_MIRROR_PORT=$(port_of mirror_port)
ZELVAR_TEST_UNTRUSTED_PORT=$(port_of untrusted_port)
ZELVAR_TEST_OTHER_HOST_PORT=$(port_of other_host_port)
ZELVAR_TEST_CN_ONLY_PORT=$(port_of cn_only_port)
ZELVAR_TEST_TLS13_PORT=$(port_of tls13_port)
ZELVAR_TEST_TLS12_PORT=$(port_of tls12_port)
ZELVAR_TEST_TLS12_RSA_PORT=$(port_of tls12_rsa_port)
ZELVAR_TEST_SILENT_PORT=$(port_of silent_port)
ZELVAR_TEST_PROXY_PORT=$(port_of proxy_port)
ZELVAR_TEST_CLOSE_NOTIFY_PORT=$(port_of close_notify_port)
ZELVAR_DOWNLOAD_BASE="https://localhost:$ZELVAR_TEST_PORT"
# No proxy of the machine's may stand between the test and the loopback server.
unset HTTPS_PROXY https_proxy ALL_PROXY all_proxy NO_PROXY no_proxy HTTP_PROXY http_proxy

"$SRC/cmake/wine-run.sh" --build "$BUILD" "$@"
