#!/usr/bin/env bash
# A Windows user whose name holds letters outside ASCII and outside the BMP, installing into
# the default folder under that profile and into a folder of such a name, then updating and
# uninstalling: registry values, shortcut targets, log lines and the self-delete command
# keep every character. The prefix comes from a template of its own, made with that user.
export ZELVAR_WINE_TEMPLATE=wine-template-unicode ZELVAR_WINE_USER="Björn Ødegård 日本 😀" LC_ALL=C.UTF-8
# Wine picks the profile after $USER on every run, not only when the prefix is made.
export USER=$ZELVAR_WINE_USER LOGNAME=$ZELVAR_WINE_USER
source "$(dirname "$0")/lib.sh"
if [ ! -e "$BUILD/bin/uninstall-probe.exe" ]; then echo "skipped: dev builds only"; exit 77; fi
shared_prefix
export ZELVAR_TIME_SCALE=0.05
name=$ZELVAR_WINE_USER
user=$(wine_user)
echo "Windows user name: $user"
check "the profile carries the name" test "$user" = "$name"
user_unix=$(profile_unix); user_win=$(profile_win)
start_menu_lnk="$user_unix/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/Zelvar.lnk"

make_release "$TMP/tree" "$BUILD/standin-payload" 0.7.55
start_server "$TMP/tree" "$TMP/server"

# registered_at <unix folder> <windows folder>: files, registry and shortcut all name the folder.
registered_at() {
  local unix=$1 win=$2
  check "installed under $win" cmp -s "$BUILD/standin-payload/Zelvar.exe" "$unix/Zelvar.exe"
  check "uninstaller copied" cmp -s "$SETUP" "$unix/Zelvar-Uninstall.exe"
  reg_export "$UNINSTALL_KEY" "$TMP/u.reg"; reg_export "$APP_KEY" "$TMP/a.reg"
  reg_export 'HKEY_CURRENT_USER\Software\Classes\zelvar' "$TMP/s.reg"
  check "InstallLocation keeps the characters" test "$(reg_value "$TMP/u.reg" "$UNINSTALL_KEY" InstallLocation)" = "REG_SZ	\"$win\""
  check "UninstallString keeps the characters" test "$(reg_value "$TMP/u.reg" "$UNINSTALL_KEY" UninstallString)" = "REG_SZ	\"$win\\Zelvar-Uninstall.exe\" --uninstall"
  check "install folder value keeps the characters" test "$(reg_value "$TMP/a.reg" "$APP_KEY" @)" = "REG_SZ	$win"
  check "URL handler keeps the characters" test "$(reg_value "$TMP/s.reg" "$SCHEME_KEY" @)" = "REG_SZ	\"$win\\Zelvar.exe\" \"%1\""
  # Wine's own .lnk writer (IShellLinkW + IPersistFile) stores the target's path in the ANSI
  # code page only, one "?" per UTF-16 unit it cannot hold; Windows adds the Unicode form. So
  # what can be read back here is the target as Wine's writer keeps it from the full text.
  lnkinfo "$start_menu_lnk" > "$TMP/lnk.txt" 2>&1 || true
  local want
  want=$(python3 -c '
import sys
def ansi(c):  # what WideCharToMultiByte leaves of one character: itself, or "?" per UTF-16 unit
    return c if c.encode("cp1252", "replace") != b"?" or c == "?" else "?" * (len(c.encode("utf-16-le")) // 2)
print("".join(ansi(c) for c in sys.argv[1]))' "$win\\Zelvar.exe")
  check "shortcut target as Wine's writer keeps it ($want)" grep -qxF "	Local path			: $want" <(tr -d '\r' < "$TMP/lnk.txt")
}

# --- the default folder, under the profile --------------------------------------------------
default_unix="$user_unix/AppData/Local/Zelvar"; default_win="$user_win\\AppData\\Local\\Zelvar"
rc=$(run_setup "$TMP/i1.err" --silent)
check "silent install into the profile exits 0" test "$rc" = 0
[ "$rc" = 0 ] || lines "$TMP/i1.err" | tail -n 3
registered_at "$default_unix" "$default_win"

# --- a folder of such a name, given with --dir ------------------------------------------------
mkdir -p "$user_unix/Spiele $name"
dir_unix="$user_unix/Spiele $name/Zelvar"; dir_win="$user_win\\Spiele $name\\Zelvar"
rc=$(run_setup "$TMP/i2.err" --silent --dir "$user_win\\Spiele $name")
check "silent install with --dir exits 0" test "$rc" = 0
[ "$rc" = 0 ] || lines "$TMP/i2.err" | tail -n 3
registered_at "$dir_unix" "$dir_win"

# --- an update from a payload file whose path holds the name; a message with the folder -----
cp -r "$BUILD/standin-payload" "$TMP/app2"
echo "new in 0.8.0 $name" > "$TMP/app2/whatsnew $name.txt"
printf '{\n  "name": "zelvar",\n  "version": "0.8.0"\n}\n' > "$TMP/app2/resources/app/package.json"
make_release "$TMP/tree2" "$TMP/app2" 0.8.0
mkdir -p "$user_unix/Downloads"
cp "$TMP/tree2/downloads/zelvar-payload-0.8.0-x86_64.zip" "$user_unix/Downloads/payload $name.zip"
cp "$TMP/tree2/downloads/zelvar-payload-0.8.0-x86_64.zip.sig" "$user_unix/Downloads/payload $name.zip.sig"
rc=$(run_setup "$TMP/u1.err" --update --payload "$user_win\\Downloads\\payload $name.zip")
check "update exits 0" test "$rc" = 0
[ "$rc" = 0 ] || lines "$TMP/u1.err" | tail -n 3
check "file with the name in it installed" grep -qxF "new in 0.8.0 $name" "$dir_unix/whatsnew $name.txt"
reg_export "$UNINSTALL_KEY" "$TMP/u.reg"
check "registered version updated" test "$(reg_value "$TMP/u.reg" "$UNINSTALL_KEY" DisplayVersion)" = "REG_SZ	0.8.0"
end_wine_processes  # the relaunched app
# A held lock (a fresh one that names no process counts as live): the busy line names the
# install folder with every character intact.
printf 'held' > "$user_unix/Spiele $name/Zelvar.update-lock"
rc=$(run_setup "$TMP/u2.err" --update)
check "busy lock exits 6" test "$rc" = 6
check "the busy line keeps the characters" grep -qxF "[installer] another update is already running against $dir_win; leaving it to that one" <(lines "$TMP/u2.err")
rm -f "$user_unix/Spiele $name/Zelvar.update-lock"
# A refused folder: the message carries the folder as given.
rc=$(run_setup "$TMP/i3.err" --silent --dir "Spiele $name")
check "relative folder refused" grep -qxF "[installer] silent install failed: Choose a full path, for example D:\\Apps." <(lines "$TMP/i3.err")

# --- uninstall ---------------------------------------------------------------------------------
rc=0
"$WINE_RUN" --build "$BUILD" "$BUILD/bin/uninstall-probe.exe" 'C:\zt\launches.log' >"$TMP/events" 2>"$TMP/probe.err" || rc=$?
check "uninstall succeeds" test "$rc" = 0
check "only the uninstaller is left" test "$(ls -A "$dir_unix")" = "Zelvar-Uninstall.exe"
check "self-delete command keeps the characters" grep -qF "rmdir /s /q \"$dir_win\"" <(lines "$ZELVAR_PREFIX/drive_c/zt/launches.log")
reg_export "$UNINSTALL_KEY" "$TMP/u.reg"
check "Add/Remove Programs entry removed" test ! -s "$TMP/u.reg"
finish
