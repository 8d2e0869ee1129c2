#!/usr/bin/env bash
# What a user sees: a silent install under Wine, in a throwaway prefix, from a loopback
# download server that serves a signed release of the stand-in application; then what
# the install left: files, registry entries and the Start Menu shortcut.
set -euo pipefail
export PATH=/usr/lib/wine:$PATH
BUILD=$1; shift || true
here=$(cd "$(dirname "$0")/.." && pwd)
source "$here/tools/local_release.sh"
mkdir -p "$BUILD/wine-runs"
demo=$(mktemp -d "$BUILD/demo.XXXXXX")
prefix=$(mktemp -d "$BUILD/wine-runs/demo.XXXXXX")
cleanup() {
  stop_local_release "$demo"
  WINEPREFIX=$prefix wineserver -k 2>/dev/null || true
  rm -rf "$demo" "$prefix"
}
trap cleanup EXIT
section() { printf '\n\033[1m== %s\033[0m\n' "$*"; }

serve_local_release "$demo" "$BUILD"
"$here/cmake/wine-run.sh" --build "$BUILD" --make-prefix "$prefix"
export ZELVAR_PREFIX=$prefix

section "release: stand-in application 0.7.55, signed with the test key, served at $ZELVAR_DOWNLOAD_BASE"
ls -l "$demo/release/downloads" | tail -n +2
section "zelvar-setup.exe --silent $*"
rc=0
"$here/cmake/wine-run.sh" --build "$BUILD" "$BUILD/bin/zelvar-setup.exe" --silent "$@" || rc=$?
echo "exit code: $rc"

user=$(ls "$prefix/drive_c/users" | grep -vx Public | head -n1)
profile="$prefix/drive_c/users/$user"
install="$profile/AppData/Local/Zelvar"
section "installed files (C:\\users\\$user\\AppData\\Local\\Zelvar)"
if [ -d "$install" ]; then (cd "$install" && find . -type f -printf '%10s  %P\n' | sort -k2); else echo "(none)"; fi

section "registry entries"
for key in 'HKCU\Software\Zelvar\Zelvar' 'HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Zelvar' 'HKCU\Software\Classes\zelvar'; do
  rm -f "$prefix/drive_c/export.reg"
  (cd "$prefix/drive_c" && WINEPREFIX=$prefix WINEDEBUG=-all wine64 reg export "$key" 'C:\export.reg' /y >/dev/null 2>&1) || true
  if [ -e "$prefix/drive_c/export.reg" ]; then iconv -f utf-16 -t utf-8 "$prefix/drive_c/export.reg" | tr -d '\r' | sed '1,2d'
  else echo "[$key] (missing)"; fi
done

section "shortcuts"
for lnk in "$profile/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/Zelvar.lnk" "$profile/Desktop/Zelvar.lnk"; do
  rel=${lnk#"$profile/"}
  if [ -e "$lnk" ]; then
    echo "$rel ->$(lnkinfo "$lnk" 2>/dev/null | grep -iE 'local path' | head -n1 | cut -d: -f2-)"
  else echo "$rel (none)"; fi
done
exit "$rc"
