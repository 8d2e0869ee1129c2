# Sourced by demo.sh and window.sh: a release of the stand-in application (0.7.55, signed
# with the test key) served by the loopback download server.

# serve_local_release <work dir> <build dir>: makes the release in <work>/release, starts the
# server (state in <work>/server) and exports ZELVAR_DOWNLOAD_BASE.
serve_local_release() {
  local work=$1 build=$2 tools state port
  tools=$(dirname "${BASH_SOURCE[0]}")
  python3 "$tools/release.py" --app "$build/standin-payload" --version 0.7.55 --out "$work/release" >/dev/null
  state=$(python3 "$tools/download_server.py" start --root "$work/release" --state-dir "$work/server" --lifetime 3600)
  port=$(python3 -c 'import json,sys; print(json.loads(sys.argv[1])["port"])' "$state")
  export ZELVAR_DOWNLOAD_BASE="https://localhost:$port"
}

# stop_local_release <work dir>: stops the server, if it runs.
stop_local_release() {
  python3 "$(dirname "${BASH_SOURCE[0]}")/download_server.py" stop --state-dir "$1/server" >/dev/null 2>&1 || true
}
