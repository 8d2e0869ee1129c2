#!/usr/bin/env bash
# The rooms of src/ and which rooms each may include from: dependencies point down the list,
# the engines never reach the window or the entry, core and unpack stay free of Win32 outside
# their *_win.cpp files, and nothing shipped reaches tools/. Usage: rooms_test.sh <checkout>
set -uo pipefail
SRC=${1:?checkout}/src
declare -A allowed=(
  [core]="core"
  [win]="core win"
  [net]="core win net"
  [unpack]="core win unpack"
  [install]="core win net unpack install"
  [uninstall]="core win install uninstall"
  [update]="core win net install update"
  [webview2]="core win webview2"
  [window]="core win install uninstall update webview2 window"
  [app]="core win install uninstall update webview2 window app"
)
faults=0
fault() { echo "FAIL: $*"; faults=$((faults + 1)); }

for room in "$SRC"/*/; do
  room=$(basename "$room")
  [ -n "${allowed[$room]:-}" ] || fault "src/$room is a room the rules do not know"
done
for room in "${!allowed[@]}"; do
  [ -d "$SRC/$room" ] || { fault "src/$room is missing"; continue; }
  while IFS=: read -r file line include; do
    target=$(sed -E 's/^#include "([^/"]+)\/.*/\1/' <<<"$include")
    case " ${allowed[$room]} " in
      *" $target "*) ;;
      *) fault "${file#"$SRC"/}:$line includes from $target: $include" ;;
    esac
  done < <(grep -rnE '^#include "[^"]+/' "$SRC/$room")
done
# Quoted includes without a room, or climbing out of src/ (tools/, tests/), are refused too.
while IFS= read -r hit; do fault "${hit#"$SRC"/} reaches outside the rooms"; done \
  < <(grep -rnE '^#include "([^/"]+"|\.\./|tools/|tests/)' "$SRC")
# Win32 only in the *_win.cpp files of core and unpack (the host build takes the rest whole).
for room in core unpack; do
  while IFS= read -r hit; do fault "${hit#"$SRC"/} uses Win32 in $room"; done \
    < <(grep -rnE '^#include <(windows|winbase|winnt|shlobj|objbase)\.h>|^#include "win/' "$SRC/$room" | grep -v '_win\.cpp:')
done
# The stand-in window host is a dev build's alone: nothing outside it names it except the
# window's choice of host, which dev builds compile.
while IFS= read -r hit; do fault "${hit#"$SRC"/} reaches the stand-in host outside a dev-only block"; done \
  < <(grep -rln '"window/standin/' "$SRC" | grep -v "^$SRC/window/standin/" | grep -v "^$SRC/window/setup_window.cpp$")

[ "$faults" -eq 0 ] && echo "rooms: every include follows the rules"
exit $((faults > 0))
