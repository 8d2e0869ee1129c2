#!/usr/bin/env bash
# A whole silent install of the reference payload (200 MiB in 2,500 files, with the
# stand-in application's programs at its top) under Wine, from the loopback HTTPS server:
#   1. against an NSIS installer of the same files (Debian's makensis, amd64 stub, zlib
#      like the payload's deflate, registry entries and a Start Menu shortcut like ours),
#      run with /S; both whole processes, timed from outside;
#   2. against the floor: download into memory + signature check + unpack, and nothing
#      else (bench/floor_bench.cpp), also a whole process;
# and the peak memory (max RSS) of each. Each figure is a median (of 6 runs unless told); the
# three alternate run by run, each round starting with the next one, so that a change in the
# machine's load hits them alike (with a multiple of 3 runs, each goes first, second and
# third equally often). One more run of ours, with its stage lines stamped as they
# arrive, shows the time from the download's last report to "Checking the download" (the
# signature request) and on to "Unpacking" (the check), and how long each later stage took.
#   bench/install.sh <build dir> [runs]
set -euo pipefail
build=$(cd "$1" && pwd)
runs=${2:-6}
here=$(cd "$(dirname "$0")" && pwd)
src=$(cd "$here/.." && pwd)
export PATH=/usr/lib/wine:$PATH

source "$here/lib.sh"
reference=$(reference_payload "$build")
mkdir -p "$build/wine-runs"

work=$(mktemp -d "$build/wine-runs/bench-install.XXXXXX")
prefix="$work/prefix"
cleanup() {
  python3 "$src/tools/download_server.py" stop --state-dir "$work/server" >/dev/null 2>&1 || true
  WINEPREFIX="$prefix" wineserver -k 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# The application tree: the reference files with the stand-in's programs at the top.
unzip -q "$reference" -d "$work/app"
cp -r "$build/standin-payload/." "$work/app/"
python3 "$src/tools/release.py" --app "$work/app" --version 0.7.55 --out "$work/release" >/dev/null
state=$(python3 "$src/tools/download_server.py" start --root "$work/release" --state-dir "$work/server" --lifetime 7200)
port=$(python3 -c 'import json,sys; print(json.loads(sys.argv[1])["port"])' "$state")
export ZELVAR_DOWNLOAD_BASE="https://localhost:$port"

# The NSIS peer: the same files, the same kind of registration and shortcut.
cat > "$work/zelvar.nsi" <<NSI
Unicode true
Target amd64-unicode
SetCompressor zlib
Name "Zelvar"
OutFile "$work/zelvar-nsis.exe"
RequestExecutionLevel user
InstallDir "\$LOCALAPPDATA\\ZelvarNsis"
Section
  SetOutPath "\$INSTDIR"
  File /r "$work/app/*"
  WriteUninstaller "\$INSTDIR\\Zelvar-Uninstall.exe"
  WriteRegStr HKCU "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\ZelvarNsis" "DisplayName" "Zelvar"
  WriteRegStr HKCU "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\ZelvarNsis" "DisplayVersion" "0.7.55"
  WriteRegStr HKCU "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\ZelvarNsis" "InstallLocation" "\$INSTDIR"
  WriteRegStr HKCU "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\ZelvarNsis" "UninstallString" '"\$INSTDIR\\Zelvar-Uninstall.exe" --uninstall'
  WriteRegStr HKCU "Software\\Classes\\zelvar-nsis\\shell\\open\\command" "" '"\$INSTDIR\\Zelvar.exe" "%1"'
  CreateShortCut "\$SMPROGRAMS\\ZelvarNsis.lnk" "\$INSTDIR\\Zelvar.exe"
SectionEnd
Section "Uninstall"
  RMDir /r "\$INSTDIR"
SectionEnd
NSI
makensis -V1 "$work/zelvar.nsi" >/dev/null

"$src/cmake/wine-run.sh" --build "$build" --make-prefix "$prefix"
export ZELVAR_PREFIX=$prefix
ln -f "$work/zelvar-nsis.exe" "$prefix/drive_c/zt/bin/zelvar-nsis.exe"
# One wineserver for every run, started before any timing, detached from our pipes.
WINEPREFIX="$prefix" wineserver -p </dev/null >/dev/null 2>&1
mkdir -p "$prefix/drive_c/bench"

# timed <name> <program> [args...]: whole-process wall time and max RSS, appended to
# $work/<name>.times and $work/<name>.rss; fails the bench when the program fails.
timed() {
  local name=$1; shift
  local t0 t1 rc=0
  # The files the program before wrote are still being written back to the disk; let that
  # finish first, or it slows whichever program comes next.
  sync
  t0=$(now)
  /usr/bin/time -o "$work/time.txt" -f '%M' "$src/cmake/wine-run.sh" --build "$build" "$@" \
    >"$work/$name.out" 2>"$work/$name.err" </dev/null || rc=$?
  t1=$(now)
  if [ "$rc" != 0 ]; then echo "$name failed with exit code $rc:" >&2; cat "$work/$name.err" >&2; exit 1; fi
  awk -v a="$t0" -v b="$t1" 'BEGIN { print b - a }' >> "$work/$name.times"
  tail -n1 "$work/time.txt" >> "$work/$name.rss"
}
count_files() { find "$1" -type f | wc -l; }

# Round 0 is not counted: the first program in a prefix that uses COM (both installers make
# their shortcut through it) starts Wine's RPC service, about 0.3 s here, which would
# otherwise fall on whichever program runs first.
for i in $(seq 0 "$runs"); do
  rm -rf "$prefix/drive_c/bench/"*   # timed() syncs before each program
  mkdir -p "$prefix/drive_c/bench/ours"   # a chosen folder must exist
  round=$([ "$i" = 0 ] && echo warm-up- || true)
  # Each round starts with the next of the three, so that a state Wine leaves behind (its
  # RPC service and desktop process come and go) favours none of them.
  for k in 0 1 2; do
    case $(( (i + k) % 3 )) in
      0) timed "${round}ours" 'C:\zt\bin\zelvar-setup.exe' --silent --dir "C:\\bench\\ours" ;;
      1) timed "${round}nsis" 'C:\zt\bin\zelvar-nsis.exe' /S '/D=C:\bench\nsis' ;;
      2) timed "${round}floor" 'C:\zt\bin\floor_bench.exe' 'C:\bench\floor' ;;
    esac
  done
  [ "$i" = 1 ] || continue
  # The three must have written the same tree (ours and NSIS add their uninstallers).
  want=$(count_files "$work/app")
  for name in ours nsis floor; do
    got=$(count_files "$prefix/drive_c/bench/$name")
    extra=$([ "$name" = floor ] && echo 0 || echo 1)
    [ "$got" = $((want + extra)) ] || { echo "$name wrote $got files, expected $((want + extra))" >&2; exit 1; }
  done
done

# Stage lines stamped on arrival (seconds, monotonic clock).
rm -rf "$prefix/drive_c/bench/"*; mkdir -p "$prefix/drive_c/bench/ours"
"$src/cmake/wine-run.sh" --build "$build" 'C:\zt\bin\zelvar-setup.exe' --silent --dir 'C:\bench\ours' \
  2>&1 >/dev/null </dev/null | python3 -c '
import sys, time
for line in iter(sys.stdin.readline, ""):
    print(f"{time.monotonic():.4f} {line.rstrip()}", flush=True)' > "$work/stages.txt"
stage_at() { awk -v s="$1" 'index($0, "[installer] " s) { t = $1 } END { print t }' "$work/stages.txt"; }
stage_first() { awk -v s="$1" 'index($0, "[installer] " s) && !t { t = $1 } END { print t }' "$work/stages.txt"; }
downloaded=$(stage_at "Downloading Zelvar"); checking=$(stage_first "Checking the download"); unpacking=$(stage_first "Unpacking")
started=$(stage_first "Downloading Zelvar"); uninstaller=$(stage_first "Adding the uninstaller")
shortcuts=$(stage_first "Creating shortcuts"); done_at=$(stage_first "Done")
ms() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.0f", (b - a) * 1000 }'; }

med() { median < "$work/$1.times"; }
rss() { sort -g "$work/$1.rss" | tail -n1 | awk '{ printf "%.1f", $1 / 1024 }'; }
archive=$(stat -c %s "$work/release/downloads/zelvar-payload-0.7.55-x86_64.zip")
cat <<REPORT
reference install: $(count_files "$work/app") files, $(du -sm "$work/app" | cut -f1) MiB, payload $((archive >> 20)) MiB; $runs runs each, whole processes under Wine
zelvar-setup --silent (download, verify, unpack, swap, register, shortcuts)  median $(printf '%.2f' "$(med ours)") s  [$(tr '\n' ' ' < "$work/ours.times")]  max RSS $(rss ours) MiB
NSIS /S (files inside the installer, no download, no signature)            median $(printf '%.2f' "$(med nsis)") s  [$(tr '\n' ' ' < "$work/nsis.times")]  max RSS $(rss nsis) MiB
floor (download into memory + verify + unpack)                             median $(printf '%.2f' "$(med floor)") s  [$(tr '\n' ' ' < "$work/floor.times")]  max RSS $(rss floor) MiB
time ratio zelvar-setup / NSIS: $(ratio "$(med ours)" "$(med nsis)")
time ratio zelvar-setup / floor: $(ratio "$(med ours)" "$(med floor)")
last download report to "Unpacking": $(ms "$downloaded" "$unpacking") ms (signature request $(ms "$downloaded" "$checking") ms, then the check $(ms "$checking" "$unpacking") ms)
stages of that run: download $(ms "$started" "$downloaded") ms, unpacking and swap $(ms "$unpacking" "$uninstaller") ms, uninstaller and registration $(ms "$uninstaller" "$shortcuts") ms, shortcuts $(ms "$shortcuts" "$done_at") ms
REPORT
