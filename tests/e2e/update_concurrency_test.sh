#!/usr/bin/env bash
# Eight `--update` runs started at once against one install, round after round: in no round
# do two runs hold the update lock (and so install) at the same time, every run exits 0
# (installed) or 6 (another update holds the lock), and no round leaves a lock file, a
# staging or backup folder, or an incomplete install. Each run's lock hold interval comes
# from the dev build's lock trace (ZELVAR_TRACE_UPDATE_LOCK), stamped before the lock file
# is deleted, so an overlap can only mean two holders at once.
# ZELVAR_CONCURRENCY_ROUNDS (20) and ZELVAR_CONCURRENCY_RUNS (8) change the size.
source "$(dirname "$0")/lib.sh"
shared_prefix
export ZELVAR_TIME_SCALE=${ZELVAR_TIME_SCALE:-0.05} ZELVAR_TRACE_UPDATE_LOCK=1
rounds=${ZELVAR_CONCURRENCY_ROUNDS:-20}
runs=${ZELVAR_CONCURRENCY_RUNS:-8}

make_release "$TMP/tree" "$BUILD/standin-payload" 0.7.55
start_server "$TMP/tree" "$TMP/server"
user_unix=$(profile_unix)
local_unix="$user_unix/AppData/Local"
install_unix="$local_unix/Zelvar"
lock_unix="$local_unix/Zelvar.update-lock"

rc=$(run_setup "$TMP/install.err" --silent)
check "first install" test "$rc" = 0

# Two new builds, installed in turns so that every round really replaces the install.
mkdir -p "$ZELVAR_PREFIX/drive_c/zt/payload"
for v in 0.8.0 0.8.1; do
  cp -r "$BUILD/standin-payload" "$TMP/app-$v"
  printf '{\n  "name": "zelvar",\n  "version": "%s"\n}\n' "$v" > "$TMP/app-$v/resources/app/package.json"
  echo "build $v" > "$TMP/app-$v/whatsnew.txt"
  make_release "$TMP/tree-$v" "$TMP/app-$v" "$v"
  cp "$TMP/tree-$v/downloads/zelvar-payload-$v-x86_64.zip" "$ZELVAR_PREFIX/drive_c/zt/payload/$v.zip"
  cp "$TMP/tree-$v/downloads/zelvar-payload-$v-x86_64.zip.sig" "$ZELVAR_PREFIX/drive_c/zt/payload/$v.zip.sig"
done

installed_is() { # installed_is <version>: the install holds exactly that build, registered; says what differs
  local v=$1 f
  for f in Zelvar.exe zelvard.exe resources/app/package.json resources/assets/readme.txt whatsnew.txt; do
    cmp -s "$TMP/app-$v/$f" "$install_unix/$f" || { echo "  $f differs from build $v"; return 1; }
  done
  cmp -s "$SETUP" "$install_unix/Zelvar-Uninstall.exe" || { echo "  the uninstaller is not the setup program"; return 1; }
  reg_export "$UNINSTALL_KEY" "$TMP/u.reg"
  local registered
  registered=$(reg_value "$TMP/u.reg" "$UNINSTALL_KEY" DisplayVersion || true)
  [ "$registered" = "REG_SZ	$v" ] || { echo "  registered version [$registered], not $v"; return 1; }
}

report="$TMP/report.txt"
bad_codes=0 overlaps=0 leftover_rounds=0 incomplete=0 installed=0 busy=0
for round in $(seq 1 "$rounds"); do
  v=0.8.$(( round % 2 ))
  dir="$TMP/round-$round"; mkdir -p "$dir"
  end_wine_processes  # the app relaunched last round
  rm -f "$dir/go"
  for i in $(seq 1 "$runs"); do
    ( while [ ! -e "$dir/go" ]; do sleep 0.01; done
      rc=0
      "$WINE_RUN" --build "$BUILD" "$SETUP" --update --payload "C:\\zt\\payload\\$v.zip" 2>"$dir/$i.err" >/dev/null || rc=$?
      echo "$rc" > "$dir/$i.rc" ) &
  done
  sleep 0.2; touch "$dir/go"
  wait
  # Exit codes, lock intervals (from the trace lines), leftovers, the install itself.
  summary=$(python3 - "$dir" "$runs" <<'PY'
import re, sys
d, n = sys.argv[1], int(sys.argv[2])
spans, codes, problems = [], [], []
for i in range(1, n + 1):
    code = open(f"{d}/{i}.rc").read().strip()
    codes.append(code)
    text = open(f"{d}/{i}.err", errors="replace").read()
    taken = [int(t) for t in re.findall(r"update lock taken at (\d+)", text)]
    released = [int(t) for t in re.findall(r"update lock released at (\d+)", text)]
    if code not in ("0", "6"):
        problems.append(f"run {i} exit {code}: {text.strip().splitlines()[-1:]}")
    if code == "0" and (len(taken) != 1 or len(released) != 1):
        problems.append(f"run {i} installed without one lock interval")
    if code == "6" and taken:
        problems.append(f"run {i} took the lock and said busy")
    if taken and released:
        spans.append((taken[0], released[0], i))
spans.sort()
overlap = sum(1 for a, b in zip(spans, spans[1:]) if b[0] < a[1])
ms = lambda t: (t - spans[0][0]) / 1e4 if spans else 0
print(f"codes={','.join(codes)} overlaps={overlap} holders={len(spans)}")
print("  lock held (ms from the first take): " + " ".join(f"run{i}:[{ms(a):.0f},{ms(b):.0f}]" for a, b, i in spans))
for p in problems:
    print("  PROBLEM " + p)
PY
)
  echo "round $round ($v): $summary" | tee -a "$report"
  grep -q PROBLEM <<<"$summary" && bad_codes=$((bad_codes + 1))
  o=$(sed -n 's/.*overlaps=\([0-9]*\).*/\1/p' <<<"$summary" | head -n1); overlaps=$((overlaps + o))
  for i in $(seq 1 "$runs"); do
    case $(cat "$dir/$i.rc") in 0) installed=$((installed + 1)) ;; 6) busy=$((busy + 1)) ;; esac
  done
  if [ -e "$lock_unix" ] || ls -a "$local_unix" | grep -qE '^Zelvar\.(new|old)-'; then
    leftover_rounds=$((leftover_rounds + 1)); echo "  round $round left: $(ls -a "$local_unix" | tr '\n' ' ')" | tee -a "$report"
  fi
  if ! why=$(installed_is "$v"); then
    incomplete=$((incomplete + 1)); echo "  round $round: install incomplete:$why" | tee -a "$report"
  fi
done
end_wine_processes

echo "concurrency: $rounds rounds x $runs runs: exit 0 $installed, exit 6 $busy; rounds with a bad exit or trace $bad_codes; lock overlaps $overlaps; rounds with leftovers $leftover_rounds; incomplete installs $incomplete"
check "every run exits 0 or 6 with a matching lock trace" test "$bad_codes" = 0
check "no two runs held the lock at once" test "$overlaps" = 0
check "no lock file, staging or backup folder left" test "$leftover_rounds" = 0
check "every round ends with a complete install" test "$incomplete" = 0
check "every round installed at least once" test "$installed" -ge "$rounds"
finish
