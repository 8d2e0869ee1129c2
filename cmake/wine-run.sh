#!/usr/bin/env bash
# Runs a Windows program under Wine in a prefix of its own, copied from the
# build tree's template. Used as CMAKE_CROSSCOMPILING_EMULATOR and by the demo.
#   wine-run.sh --build <build dir> <program.exe> [args...]
# The program and every .exe of <build>/bin are hard-linked into C:\zt\bin,
# and <build>/test-data (when tests have made it) into C:\zt\data.
# ZELVAR_KEEP_PREFIX=1 keeps the prefix for inspection; ZELVAR_PREFIX=<dir>
# reuses a prefix that the caller made with --make-prefix. ZELVAR_WINE_TEMPLATE=<name> uses
# another template of the build tree (made with ZELVAR_WINE_USER as its user name, if set).
set -euo pipefail
export PATH=/usr/lib/wine:$PATH
[ "$1" = "--build" ] || { echo "usage: wine-run.sh --build DIR program [args]" >&2; exit 2; }
build=$2; shift 2
here=$(cd "$(dirname "$0")" && pwd)
tmpl="$build/${ZELVAR_WINE_TEMPLATE:-wine-template}"
"$here/wine-template.sh" "$tmpl"

make_prefix() { # make_prefix <dir>: a fresh copy of the template
  local p=$1
  mkdir -p "$p"
  (cd "$tmpl" && tar cf - --exclude=./drive_c/windows --exclude=./.complete .) | (cd "$p" && tar xf -)
  cp -al "$tmpl/drive_c/windows" "$p/drive_c/windows"
  mkdir -p "$p/drive_c/zt/bin"
  for f in "$build"/bin/*.exe; do [ -e "$f" ] && ln -f "$f" "$p/drive_c/zt/bin/"; done
  # Data that tests generate into the build tree (read-only for them) appears as C:\zt\data.
  if [ -d "$build/test-data" ]; then cp -al "$build/test-data" "$p/drive_c/zt/data"; fi
  true
}
# winemenubuilder.exe, Wine's desktop integration, starts whenever a shell link is saved and
# holds the inherited standard handles about a second after the program has exited (a caller
# that reads a pipe until it closes would count that second); it also writes into $HOME.
wine_env() {
  export WINEPREFIX=$1 WINEDEBUG=${WINEDEBUG:--all} WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
  export HOME="$tmpl.home" XDG_CONFIG_HOME="$tmpl.home/config" XDG_DATA_HOME="$tmpl.home/data" XDG_CACHE_HOME="$tmpl.home/cache"
}
if [ "$1" = "--make-prefix" ]; then make_prefix "$2"; exit 0; fi

prog=$1; shift
own=0
if [ -n "${ZELVAR_PREFIX:-}" ]; then prefix=$ZELVAR_PREFIX
else
  mkdir -p "$build/wine-runs"
  prefix=$(mktemp -d "$build/wine-runs/$(basename "$prog" .exe).XXXXXX")
  make_prefix "$prefix"; own=1
fi
wine_env "$prefix"
# A Windows path (C:\...) names a program inside the prefix; anything else is linked in.
if [[ "$prog" =~ ^[A-Za-z]:\\ ]]; then target=$prog
else
  name=$(basename "$prog")
  [ -e "$prefix/drive_c/zt/bin/$name" ] || ln -f "$prog" "$prefix/drive_c/zt/bin/$name" 2>/dev/null || cp "$prog" "$prefix/drive_c/zt/bin/$name"
  target="$prefix/drive_c/zt/bin/$name"
fi
wineserver -p 2>/dev/null || true
rc=0
cd "$prefix/drive_c/zt/bin"
wine64 "$target" "$@" || rc=$?
cd /
if [ $own = 1 ]; then
  wineserver -k 2>/dev/null || true
  wineserver -w 2>/dev/null || true
  if [ "${ZELVAR_KEEP_PREFIX:-0}" = 1 ]; then echo "wine-run: prefix kept at $prefix" >&2; else rm -rf "$prefix"; fi
fi
exit $rc
