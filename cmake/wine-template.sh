#!/usr/bin/env bash
# Makes the template Wine prefix that every test run copies (once per build tree).
# Its HOME and XDG folders point at a throwaway folder, the user folders that Wine
# links to $HOME are replaced with real folders, and the Z: drive (the whole Linux
# file system) is removed, so nothing a test deletes can reach outside the prefix.
set -euo pipefail
export PATH=/usr/lib/wine:$PATH
tmpl=$1
[ -f "$tmpl/.complete" ] && exit 0
exec 9>"$tmpl.lock"; flock 9
[ -f "$tmpl/.complete" ] && exit 0
rm -rf "$tmpl" "$tmpl.home"
mkdir -p "$tmpl.home"/{config,data,cache,Desktop,Documents}
export HOME="$tmpl.home" XDG_CONFIG_HOME="$tmpl.home/config" XDG_DATA_HOME="$tmpl.home/data" \
  XDG_CACHE_HOME="$tmpl.home/cache" XDG_DESKTOP_DIR="$tmpl.home/Desktop" XDG_DOCUMENTS_DIR="$tmpl.home/Documents"
# Wine names the prefix's user after $USER; ZELVAR_WINE_USER gives another name (read as UTF-8).
if [ -n "${ZELVAR_WINE_USER:-}" ]; then export USER=$ZELVAR_WINE_USER LOGNAME=$ZELVAR_WINE_USER LC_ALL=C.UTF-8; fi
export WINEPREFIX="$tmpl" WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" DISPLAY=
wine64 wineboot -i >/dev/null 2>&1 || true
wineserver -w
users="$tmpl/drive_c/users"
for u in "$users"/*; do
  for d in Desktop Documents Downloads Music Pictures Videos "Saved Games" Templates; do
    if [ -L "$u/$d" ]; then rm -f "$u/$d"; mkdir -p "$u/$d"; fi
  done
done
# Any other link into the throwaway home (Templates and the like) becomes a real folder.
find "$tmpl/drive_c" -type l -lname "$tmpl.home*" | while read -r l; do rm -f "$l"; mkdir -p "$l"; done
rm -f "$tmpl/dosdevices/z:"
# Anything left pointing outside the prefix is a hazard: refuse the template.
bad=$(find "$tmpl" -type l -lname '/*' ! -lname "$tmpl/*" -print | grep -v '/dosdevices/' || true)
if [ -n "$bad" ]; then echo "wine-template: links outside the prefix: $bad" >&2; exit 1; fi
date -u > "$tmpl/.complete"
