#!/usr/bin/env bash
# Benchmarks against named peers, each measured in the same run on the same machine:
#   1. the signature check of a 1 GiB payload in memory, against `minisign -Vm` on the same
#      file (the Windows build under Wine, and the same core code built for this host);
#   2. the payload download from the loopback server, against `curl -o /dev/null` from the
#      same server and the same body, and under Wine against a bare libcurl GET built for
#      Windows from the same libcurl (bench/curl_peer.cpp), which shows Wine's share; once
#      throwing the body away, once keeping it in one buffer sized up front as
#      download_payload does, which shows what writing fresh memory costs on this machine.
# Usage: bench/run.sh <build dir>   (./dev bench). BENCH_DOWNLOAD_MIB (default 256) and
# BENCH_ROUNDS (default 3) change the download size and the rounds; each figure is a median.
set -euo pipefail
BUILD=$1
SRC=$(cd "$(dirname "$0")/.." && pwd)
source "$SRC/bench/lib.sh"
rounds=${BENCH_ROUNDS:-3}
download_mib=${BENCH_DOWNLOAD_MIB:-256}
fixtures="$SRC/tools/fixtures"
work="$BUILD/bench-work"
rm -rf "$work"; mkdir -p "$work"
prefix=$(mktemp -d "$BUILD/wine-runs/bench.XXXXXX")
cleanup() {
  python3 "$SRC/tools/download_server.py" stop --state-dir "$work/server" || true
  WINEPREFIX=$prefix /usr/lib/wine/wineserver -k 2>/dev/null || true
  rm -rf "$prefix" "$work"
}
trap cleanup EXIT
"$SRC/cmake/wine-run.sh" --build "$BUILD" --make-prefix "$prefix"
export ZELVAR_PREFIX=$prefix
wine_run() { "$SRC/cmake/wine-run.sh" --build "$BUILD" "$@"; }

now_ms() { echo $(( $(date +%s%N) / 1000000 )); }
json_list() { python3 -c 'import json,sys; print("\n".join(str(x) for x in json.loads(sys.argv[1])[sys.argv[2]]))' "$1" "$2"; }
int() { printf '%.0f' "$1"; }
time_peer() { # time_peer <command...>: median wall time in ms over the rounds
  local times=() t0
  for _ in $(seq "$rounds"); do t0=$(now_ms); "$@" >/dev/null; times+=($(( $(now_ms) - t0 ))); done
  printf '%s\n' "${times[@]}" | median
}

echo "== signature check, 1 GiB payload in memory"
payload="$work/payload.bin"
head -c $((1 << 30)) /dev/urandom > "$payload"
mkdir -p "$prefix/drive_c/bench"
ln "$payload" "$prefix/drive_c/bench/payload.bin"
g++ -std=c++2b -O2 -I "$SRC/src" -o "$work/verify-bench-host" "$SRC/bench/verify_bench.cpp" \
  "$SRC"/src/core/{payload_signature,minisign,base64,utf8_check,text,error}.cpp \
  "$BUILD/generated/build_settings.cpp" -lsodium
for form in prehashed legacy; do
  flag=; [ $form = legacy ] && flag=-l
  minisign -S -s "$fixtures/minisign-test.key" -m "$payload" -x "$payload.sig" -t bench $flag >/dev/null
  cp "$payload.sig" "$prefix/drive_c/bench/payload.sig"
  peer=$(time_peer minisign -Vqm "$payload" -x "$payload.sig" -p "$fixtures/minisign-test.pub")
  wine_out=$(wine_run "$BUILD/bin/verify-bench.exe" 'C:\bench\payload.bin' 'C:\bench\payload.sig' "$rounds")
  wine_ms=$(json_list "$wine_out" verify_ms | median)
  host_out=$("$work/verify-bench-host" "$payload" "$payload.sig" "$rounds")
  host_ms=$(json_list "$host_out" verify_ms | median)
  echo "$form: minisign -Vm $(int "$peer") ms | host build $(int "$host_ms") ms: time ratio $(ratio "$host_ms" "$peer") | Windows build under Wine $(int "$wine_ms") ms: time ratio $(ratio "$wine_ms" "$peer")"
done
rm -f "$payload" "$prefix/drive_c/bench/payload.bin"

echo "== download from the loopback server, ${download_mib} MiB"
mkdir -p "$work/tree"
state=$(python3 "$SRC/tools/download_server.py" start --root "$work/tree" --state-dir "$work/server" --lifetime 3600)
port=$(python3 -c 'import json,sys; print(json.loads(sys.argv[1])["port"])' "$state")
base="https://localhost:$port/f/body=$((download_mib << 20))"
peer=$(time_peer curl -sS -o /dev/null --cacert "$fixtures/test-ca.pem" "$base/downloads/zelvar-payload-0.7.55-x86_64.zip")
ours_out=$(ZELVAR_DOWNLOAD_BASE=$base wine_run "$BUILD/bin/download-bench.exe" "$rounds" 2>/dev/null)
ours=$(json_list "$ours_out" download_ms | median)
bare_out=$(wine_run "$BUILD/bin/curl-peer.exe" "$base/downloads/zelvar-payload-0.7.55-x86_64.zip" "$rounds")
bare=$(json_list "$bare_out" download_ms | median)
kept_out=$(wine_run "$BUILD/bin/curl-peer.exe" --keep "$base/downloads/zelvar-payload-0.7.55-x86_64.zip" "$rounds")
kept=$(json_list "$kept_out" download_ms | median)
mbs() { python3 -c 'import sys; print(f"{int(sys.argv[1]) * 1000 / float(sys.argv[2]):.0f}")' "$download_mib" "$1"; }
echo "curl -o /dev/null $(int "$peer") ms ($(mbs "$peer") MiB/s) | download_payload under Wine $(int "$ours") ms ($(mbs "$ours") MiB/s): throughput ratio $(ratio "$peer" "$ours")"
echo "bare libcurl GET under Wine $(int "$bare") ms ($(mbs "$bare") MiB/s) | download_payload under Wine: throughput ratio $(ratio "$bare" "$ours")"
echo "bare libcurl GET into one pre-sized buffer under Wine $(int "$kept") ms ($(mbs "$kept") MiB/s) | download_payload under Wine: throughput ratio $(ratio "$kept" "$ours")"
