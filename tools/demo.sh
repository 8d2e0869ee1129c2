#!/usr/bin/env bash
# What a user sees: the setup program started under Wine, in a throwaway prefix, downloading
# from a loopback server that serves a release of the stand-in application.
set -euo pipefail
BUILD=$1; shift || true
here=$(cd "$(dirname "$0")/.." && pwd)
demo=$(mktemp -d "$BUILD/demo.XXXXXX")
trap 'python3 "$here/tools/download_server.py" stop --state-dir "$demo/server" || true; rm -rf "$demo"' EXIT
python3 "$here/tools/release.py" --app "$BUILD/standin-payload" --version 0.7.55 --out "$demo/release" >/dev/null
state=$(python3 "$here/tools/download_server.py" start --root "$demo/release" --state-dir "$demo/server" --lifetime 3600)
port=$(python3 -c 'import json,sys; print(json.loads(sys.argv[1])["port"])' "$state")
export ZELVAR_DOWNLOAD_BASE="https://localhost:$port"
echo "download server: $ZELVAR_DOWNLOAD_BASE (release of the stand-in application)" >&2
echo "zelvar-setup.exe $*" >&2
rc=0
"$here/cmake/wine-run.sh" --build "$BUILD" "$BUILD/bin/zelvar-setup.exe" --silent "$@" || rc=$?
echo "exit code: $rc" >&2
