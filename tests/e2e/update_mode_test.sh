#!/usr/bin/env bash
# The update apply mode end to end: the application asks for an update, the new build is
# installed from a payload file, the application runs again; lock and straggler cases.
source "$(dirname "$0")/lib.sh"
shared_prefix
export ZELVAR_TIME_SCALE=${ZELVAR_TIME_SCALE:-0.05}

make_release "$TMP/tree" "$BUILD/standin-payload" 0.7.55
start_server "$TMP/tree" "$TMP/server"
install_paths
lock_unix="$user_unix/AppData/Local/Zelvar.update-lock"
marker_unix="$user_unix/AppData/Roaming/zelvar/.update-failed"
export ZELVAR_STANDIN_LOG="C:\\zt\\standin.log"
standin_log="$ZELVAR_PREFIX/drive_c/zt/standin.log"

rc=$(run_setup "$TMP/install.err" --silent)
check "first install" test "$rc" = 0

# The new build: another version, one more file, offered as a payload file with its signature.
newer_payload_file
payload_win='C:\zt\payload\new.zip'

# start_app [args]: the installed stand-in, in the background.
start_app() { WINEPREFIX=$ZELVAR_PREFIX WINEDEBUG=-all wine64 "$install_win\\Zelvar.exe" "$@" >/dev/null 2>&1 & }
app_starts() { [ -f "$standin_log" ] && grep -c "AppData\\\\Local\\\\Zelvar\\\\Zelvar.exe|" "$standin_log" || echo 0; }

# --- the application exits within the wait; an old failure marker is removed ------------
mkdir -p "$(dirname "$marker_unix")"; echo '{"at":1,"message":"old","version":"0.7.55"}' > "$marker_unix"
start_app --exit-after 1
sleep 0.5
before=$(app_starts)
rc=$(run_setup "$TMP/u1.err" --update --payload "$payload_win")
check "update exits 0" test "$rc" = 0
check "updated and relaunched line" grep -qx '\[installer\] updated and relaunched' <(lines "$TMP/u1.err")
check "no straggler lines" test -z "$(grep 'still locked' <(lines "$TMP/u1.err") || true)"
check "new build installed" grep -qx "new in 0.8.0" "$install_unix/whatsnew.txt"
check "package version updated" grep -q '"0.8.0"' "$install_unix/resources/app/package.json"
check "marker removed" test ! -e "$marker_unix"
check "no lock left" test ! -e "$lock_unix"
sleep 1
check "application started again" test "$(app_starts)" -gt "$before"
reg_export 'HKEY_CURRENT_USER\Software\Microsoft\Windows\CurrentVersion\Uninstall\Zelvar' "$TMP/u.reg"
check "registered version follows the payload" test "$(reg_value "$TMP/u.reg" 'HKEY_CURRENT_USER\Software\Microsoft\Windows\CurrentVersion\Uninstall\Zelvar' DisplayVersion)" = "REG_SZ	0.8.0"
check "start menu shortcut exists after the update" test -f "$start_menu_lnk"
check "no desktop shortcut from the update" test ! -e "$user_unix/Desktop/Zelvar.lnk"
end_wine_processes   # end the relaunched app

# --- a live lock owner: exit 6, nothing touched -----------------------------------------
n=$(app_starts)
start_app
for _ in $(seq 1 60); do [ "$(app_starts)" -gt "$n" ] && break; sleep 0.25; done
live_pid=$(tail -n1 "$standin_log" | tr -d '\r' | cut -d'|' -f2)
printf '%s' "$live_pid" > "$lock_unix"
rc=$(run_setup "$TMP/u2.err" --update --payload "$payload_win")
check "busy lock exits 6" test "$rc" = 6
check "busy line" grep -qxF "[installer] another update is already running against $install_win; leaving it to that one" <(lines "$TMP/u2.err")
check "busy lock left alone" test "$(cat "$lock_unix")" = "$live_pid"
end_wine_processes

# --- an owner that is gone: the lock is replaced and the update runs ---------------------
# Process IDs come back soon under Wine, so name one that no process can have.
printf '%s' 4294967292 > "$lock_unix"
rc=$(run_setup "$TMP/u3.err" --update --payload "$payload_win")
check "stale lock: update exits 0" test "$rc" = 0
check "stale lock line" grep -q "removing a stale update lock at .*Zelvar.update-lock (its owner is gone)" <(lines "$TMP/u3.err")
check "no lock left after stale" test ! -e "$lock_unix"
end_wine_processes

# --- an application that never exits: stragglers are ended, the install proceeds --------
rm -f "$lock_unix"
start_app
sleep 1
rc=$(run_setup "$TMP/u4.err" --update --payload "$payload_win")
check "straggler update exits 0" test "$rc" = 0
check "straggler line" grep -qxF "[installer] still locked after the wait: [Zelvar.exe]; ending stragglers" <(lines "$TMP/u4.err")
check "ended line" grep -qxF "[installer] ended 1 process(es) running out of the install" <(lines "$TMP/u4.err")
check "free line" grep -qxF "[installer] the install is free now; continuing" <(lines "$TMP/u4.err")
end_wine_processes

# --- an application that cannot be ended: exit 3, marker written, started again --------
# (a dev-build switch makes the processes refuse to end; Wine ends any process it is asked to)
start_app
sleep 1
before=$(app_starts)
installed_before=$(cat "$install_unix/resources/app/package.json")
rc=$(ZELVAR_PROCESSES_UNENDABLE=1 run_setup "$TMP/u6.err" --update --payload "$payload_win")
check "unendable straggler exits 3" test "$rc" = 3
check "unendable: the three lines in order" diff <(grep '^\[installer\]' <(lines "$TMP/u6.err")) <(printf '%s\n' \
  "[installer] still locked after the wait: [Zelvar.exe]; ending stragglers" \
  "[installer] ended 0 process(es) running out of the install" \
  "[installer] still locked after ending them; not touching the install" \
  "[installer] noted the failure for the app to report: Zelvar was still running when the update tried to install, so nothing was replaced.")
check "unendable: marker written" python3 -c '
import json, sys
m = json.load(open(sys.argv[1]))
assert list(m) == ["at", "message", "version"], m
assert m["message"] == "Zelvar was still running when the update tried to install, so nothing was replaced.", m' "$marker_unix"
check "unendable: install untouched" test "$(cat "$install_unix/resources/app/package.json")" = "$installed_before"
check "unendable: no lock left" test ! -e "$lock_unix"
sleep 1
check "unendable: application started again" test "$(app_starts)" -gt "$before"
end_wine_processes
rm -f "$marker_unix"

# --- a pipeline failure: exit 5, marker written, the old build started again ------------
printf 'not a signature' > "$ZELVAR_PREFIX/drive_c/zt/payload/new.zip.sig"
before=$(app_starts)
rc=$(run_setup "$TMP/u5.err" --update --payload "$payload_win")
check "failed update exits 5" test "$rc" = 5
check "update failed line" grep -q '^\[installer\] update failed: ' <(lines "$TMP/u5.err")
check "restart line" grep -qxF "[installer] restarted the old build after a failed update" <(lines "$TMP/u5.err")
check "marker written" python3 -c '
import json, sys
m = json.load(open(sys.argv[1]))
assert list(m) == ["at", "message", "version"], m
assert m["version"] == "0.7.55" and m["message"] and m["at"] > 1700000000, m' "$marker_unix"
sleep 1
check "old build started again" test "$(app_starts)" -gt "$before"
end_wine_processes
cp "$TMP/tree2/downloads/zelvar-payload-0.8.0-x86_64.zip.sig" "$ZELVAR_PREFIX/drive_c/zt/payload/new.zip.sig"

# --- the application starts the update itself --------------------------------------------
rm -f "$install_unix/whatsnew.txt"
start_app --start-update 'C:\zt\bin\zelvar-setup.exe' --payload "$payload_win" --exit-after 1
for _ in $(seq 1 60); do [ -f "$install_unix/whatsnew.txt" ] && break; sleep 0.5; done
check "update started by the application installs" test -f "$install_unix/whatsnew.txt"
end_wine_processes

# --- eight updaters at once: never two installing together -----------------------------
rm -f "$lock_unix"
for i in $(seq 1 8); do
  ( rc=0
    "$WINE_RUN" --build "$BUILD" "$SETUP" --update --payload "$payload_win" 2> >(while IFS= read -r l; do
        printf '%s %s\n' "$(date +%s.%N)" "${l%$'\r'}"; done > "$TMP/c$i.err") >/dev/null || rc=$?
    echo "$rc" > "$TMP/c$i.rc" ) &
done
wait
sleep 0.5
codes=$(cat "$TMP"/c*.rc | sort | uniq -c | tr -s ' ')
echo "concurrent exit codes:" $codes
check "every run exits 0 or 6" test -z "$(cat "$TMP"/c*.rc | grep -vxE '0|6' || true)"
check "at least one installed" grep -qx 0 "$TMP"/c*.rc
check "no lock left after the crowd" test ! -e "$lock_unix"
check "install complete after the crowd" cmp -s "$TMP/app2/zelvard.exe" "$install_unix/zelvard.exe"
# Install intervals ("Getting ready" .. last line) of the runs that installed must not overlap.
python3 - "$TMP" <<'PY' && pass "installs never overlapped" || fail "installs overlapped"
import glob, sys
spans = []
for f in glob.glob(sys.argv[1] + "/c*.err"):
    rows = [l.split(" ", 1) for l in open(f) if " " in l]
    start = [float(t) for t, l in rows if l.strip() == "[installer] Getting ready"]
    if start:
        spans.append((start[0], float(rows[-1][0])))
spans.sort()
print("install spans:", [(round(a, 2), round(b, 2)) for a, b in spans])
sys.exit(0 if all(spans[i][1] <= spans[i + 1][0] for i in range(len(spans) - 1)) else 1)
PY
finish
