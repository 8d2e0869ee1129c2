#!/usr/bin/env bash
# Paths past 260 characters: an install folder that long, and a payload entry that makes an
# installed path longer still, through a silent install, an update from a payload file and an
# uninstall. The payload also holds "resources/x/../dotdot.txt", which must still land at
# resources\dotdot.txt: paths are made absolute and normalised before they take the
# extended-length form, which would otherwise keep ".." as a name. (Wine has no MAX_PATH
# limit at all, so this shows that the code handles such paths, not that the limit bites.)
source "$(dirname "$0")/lib.sh"
if [ ! -e "$BUILD/bin/uninstall-probe.exe" ]; then echo "skipped: dev builds only"; exit 77; fi
shared_prefix
user_unix=$(profile_unix); user_win=$(profile_win)

seg="a-folder-name-of-fifty-characters-for-long-paths-"      # 50 characters
parent_rel="AppData/Local/$seg/${seg}2/${seg}3/${seg}4/${seg}5"
install_unix="$user_unix/$parent_rel/Zelvar"
install_win="$user_win\\${parent_rel//\//\\}\\Zelvar"
deep_rel="resources/deep/${seg}a/${seg}b/${seg}c/${seg}d/a-file-deep-in-the-payload.txt"

# make_payload <version> <tree>: the stand-in payload plus the deep file and the ".." entry, signed.
make_payload() {
  local v=$1 tree=$2 app="$TMP/app-$1"
  cp -r "$BUILD/standin-payload" "$app"
  printf '{\n  "name": "zelvar",\n  "version": "%s"\n}\n' "$v" > "$app/resources/app/package.json"
  mkdir -p "$(dirname "$app/$deep_rel")"
  echo "deep $v" > "$app/$deep_rel"
  python3 - "$app" "$TMP/payload-$v.zip" "$v" <<'PY'
import sys, zipfile
from pathlib import Path
app, out, v = Path(sys.argv[1]), sys.argv[2], sys.argv[3]
with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as z:
    for p in sorted(app.rglob("*")):
        if p.is_file():
            z.write(p, p.relative_to(app).as_posix())
    z.writestr("resources/x/../dotdot.txt", f"dotdot {v}\n")
PY
  python3 "$SRC/tools/release.py" --payload "$TMP/payload-$v.zip" --version "$v" --out "$tree" >/dev/null
}
make_payload 0.7.55 "$TMP/tree"
start_server "$TMP/tree" "$TMP/server"

check "the install folder is longer than 260 characters (${#install_win})" test "${#install_win}" -gt 260
mkdir -p "$(dirname "$install_unix")"  # the folder a user picks exists; Zelvar goes inside it
rc=$(run_setup "$TMP/install.err" --silent --dir "$install_win")
check "silent install into the long folder exits 0" test "$rc" = 0
[ "$rc" = 0 ] || tr -d '\r' < "$TMP/install.err" | tail -n 3
check "deep payload file installed" grep -qx "deep 0.7.55" "$install_unix/$deep_rel"
check "a/../b entry lands at resources/dotdot.txt" grep -qx "dotdot 0.7.55" "$install_unix/resources/dotdot.txt"
check "nothing named .. or x/.. appears" test -z "$(find "$install_unix" -name '..*' -o -path '*/x/*' | head -n1)"
check "uninstaller copied" cmp -s "$SETUP" "$install_unix/Zelvar-Uninstall.exe"
reg_export "$UNINSTALL_KEY" "$TMP/u.reg"
check "registered at the long folder" test "$(reg_value "$TMP/u.reg" "$UNINSTALL_KEY" InstallLocation)" = "REG_SZ	\"$install_win\""
# A shell link holds less than MAX_PATH characters of target: past that it takes the short form.
lnkinfo "$user_unix/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/Zelvar.lnk" > "$TMP/lnk.txt" 2>&1 || true
target=$(tr -d '\r' < "$TMP/lnk.txt" | sed -n 's/^[[:space:]]*Local path[[:space:]]*:[[:space:]]*//p' | head -n1)
resolved=$(cd "$ZELVAR_PREFIX/drive_c" && WINEPREFIX=$ZELVAR_PREFIX WINEDEBUG=-all wine64 winepath -u "$target" 2>/dev/null | tr -d '\r' || true)
echo "shortcut target: $target (${#target} characters)"
check "shortcut target is the installed Zelvar.exe" test -n "$target" -a "$(realpath -m "$resolved")" = "$(realpath "$install_unix/Zelvar.exe")"
longest=$(cd "$install_unix" && find . -type f | awk -v base="$install_win" '{ p = base substr($0, 2); if (length(p) > m) m = length(p) } END { print m }')
echo "longest installed path: $longest characters"
check "an installed path is longer than 400 characters" test "$longest" -gt 400

# --- an update from a payload file, with the application's own files in the old install ----
make_payload 0.8.0 "$TMP/tree2"
mkdir -p "$ZELVAR_PREFIX/drive_c/zt/payload"
cp "$TMP/tree2/downloads/zelvar-payload-0.8.0-x86_64.zip" "$ZELVAR_PREFIX/drive_c/zt/payload/new.zip"
cp "$TMP/tree2/downloads/zelvar-payload-0.8.0-x86_64.zip.sig" "$ZELVAR_PREFIX/drive_c/zt/payload/new.zip.sig"
mkdir -p "$install_unix/clips/${seg}c/${seg}d"; echo clip > "$install_unix/clips/${seg}c/${seg}d/kept-clip.mp4"
export ZELVAR_TIME_SCALE=0.05
rc=$(run_setup "$TMP/update.err" --update --payload 'C:\zt\payload\new.zip')
check "update exits 0" test "$rc" = 0
[ "$rc" = 0 ] || tr -d '\r' < "$TMP/update.err" | tail -n 3
check "deep file updated" grep -qx "deep 0.8.0" "$install_unix/$deep_rel"
check "dotdot file updated" grep -qx "dotdot 0.8.0" "$install_unix/resources/dotdot.txt"
check "a deep file of the user survives the update" test -f "$install_unix/clips/${seg}c/${seg}d/kept-clip.mp4"
check "no staging or backup folder left" test -z "$(ls -a "$(dirname "$install_unix")" | grep -E '^Zelvar\.(new|old)-' || true)"
check "no update lock left" test ! -e "$(dirname "$install_unix")/Zelvar.update-lock"
end_wine_processes  # the relaunched app

# --- the uninstall engine removes the long tree ----------------------------------------------
rc=0
"$WINE_RUN" --build "$BUILD" "$BUILD/bin/uninstall-probe.exe" 'C:\zt\launches.log' >"$TMP/events" 2>"$TMP/probe.err" || rc=$?
check "uninstall succeeds" test "$rc" = 0
check "only the uninstaller is left" test "$(ls -A "$install_unix")" = "Zelvar-Uninstall.exe"
check "self-delete names the long folder" grep -qiF "rmdir /s /q \"$install_win\"" <(tr -d '\r' < "$ZELVAR_PREFIX/drive_c/zt/launches.log")
finish
