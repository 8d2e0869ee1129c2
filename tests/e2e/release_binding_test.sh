#!/usr/bin/env bash
# A signature binds its release: once a signature verifies, what its trusted comment names
# (the release tool's "zelvar payload V" / "zelvar setup V", or minisign's default
# "file:NAME" field) must be the release it is used for. One table of comments through the
# silent install and the update mode's download (this setup program's payload at its URL),
# one through the update mode's payload file (any version, never a setup program), and one
# through the hand-over to the newer setup program that latest.json announces.
source "$(dirname "$0")/lib.sh"
shared_prefix
export ZELVAR_TIME_SCALE=${ZELVAR_TIME_SCALE:-0.05}
export ZELVAR_STANDIN_LOG="C:\\zt\\standin.log"
# A refused hand-over goes on to the WebView2 check: let it end there, quietly.
export ZELVAR_MESSAGE_BOX_LOG='C:\zt\message-boxes.jsonl' ZELVAR_STANDIN_BOOTSTRAPPER=exit:1603
standin_log="$ZELVAR_PREFIX/drive_c/zt/standin.log"
key="$SRC/tools/fixtures/minisign-test.key"

# sign_as <file> <trusted comment>: file.sig, as minisign makes it.
sign_as() { minisign -S -s "$key" -m "$1" -x "$1.sig" -t "$2" >/dev/null; }
default_comment() { printf 'timestamp:1700000000\tfile:%s\thashed' "$1"; }
refused() { # refused <what the signature names>: the verifier's message
  echo "payload signature verification FAILED: The signature names another release ($1). The downloaded payload does not match the signature for this version. Refusing to install."
}
# app_version <label> <version>: the stand-in payload as that version, with a file naming it.
app_version() {
  cp -r "$BUILD/standin-payload" "$TMP/app-$2"
  printf '{\n  "name": "zelvar",\n  "version": "%s"\n}\n' "$2" > "$TMP/app-$2/resources/app/package.json"
  echo "build $2" > "$TMP/app-$2/build.txt"
  make_release "$TMP/tree-$2" "$TMP/app-$2" "$2"
  cp "$TMP/tree-$2/downloads/zelvar-payload-$2-x86_64.zip" "$TMP/payload-$2.zip"
}
installed_build() { cat "$install_unix/build.txt" 2>/dev/null || echo none; }

app_version x 0.7.55
app_version x 0.7.20
app_version x 0.8.0
make_release "$TMP/tree" "$TMP/app-0.7.55" 0.7.55
start_server "$TMP/tree" "$TMP/server"
install_paths
marker_unix="$user_unix/AppData/Roaming/zelvar/.update-failed"
served="$TMP/tree/downloads/zelvar-payload-0.7.55-x86_64.zip"

rc=$(run_setup "$TMP/first.err" --silent)
check "first install" test "$rc" = 0

# --- the downloaded payload: this version, the URL's file name -------------------------
# label | payload served | trusted comment | what it names (empty: installs)
downloads=(
  "matching, the release tool's form|0.7.55|zelvar payload 0.7.55|"
  "matching, minisign's default form|0.7.55|$(default_comment zelvar-payload-0.7.55-x86_64.zip)|"
  "free text|0.7.55|published by the release desk|"
  "an older payload, the release tool's form|0.7.20|zelvar payload 0.7.20|zelvar payload 0.7.20"
  "an older payload, minisign's default form|0.7.20|$(default_comment zelvar-payload-0.7.20-x86_64.zip)|zelvar-payload-0.7.20-x86_64.zip"
  "a newer payload|0.8.0|zelvar payload 0.8.0|zelvar payload 0.8.0"
  "a setup program's signature|0.7.55|zelvar setup 0.7.55|zelvar setup 0.7.55"
  "another file name|0.7.55|$(default_comment notes.zip)|notes.zip"
)
# update_outcome <what> <exit code> <standard error> <release named, or empty> <version>: an
# update mode run installed that version, or refused it naming the release and kept the install.
update_outcome() {
  local what=$1 rc=$2 err=$3 named=$4 version=$5
  if [ -z "$named" ]; then
    check "$what: installs" test "$rc" = 0
    check "$what: the build $version" test "$(installed_build)" = "build $version"
    return
  fi
  check "$what: exit 5" test "$rc" = 5
  check "$what: the message names the release" grep -qxF "[installer] update failed: $(refused "$named")" <(lines "$err")
  check "$what: the marker says so" python3 -c '
import json, sys
assert json.load(open(sys.argv[1]))["message"] == sys.argv[2]' "$marker_unix" "$(refused "$named")"
  check "$what: the install is untouched" test "$(installed_build)" = "build 0.7.55"
}
for c in "${downloads[@]}"; do
  IFS='|' read -r label version comment named <<< "$c"
  cp "$TMP/payload-$version.zip" "$served"
  sign_as "$served" "$comment"

  rc=$(run_setup "$TMP/s.err" --silent)
  if [ -z "$named" ]; then
    check "install, $label: installs" test "$rc" = 0
    check "install, $label: the served build" test "$(installed_build)" = "build $version"
  else
    check "install, $label: exit 1" test "$rc" = 1
    check "install, $label: the message names the release" \
      grep -qxF "[installer] silent install failed: $(refused "$named")" <(lines "$TMP/s.err")
    check "install, $label: the install is untouched" test "$(installed_build)" = "build 0.7.55"
  fi

  rm -f "$marker_unix"
  rc=$(run_setup "$TMP/u.err" --update)
  end_wine_processes
  update_outcome "update download, $label" "$rc" "$TMP/u.err" "$named" "$version"
done

# --- a payload file: any version the application chose, but never a setup program ------
cp "$TMP/payload-0.7.55.zip" "$served"
sign_as "$served" "zelvar payload 0.7.55"
mkdir -p "$ZELVAR_PREFIX/drive_c/zt/payload"
payload_unix="$ZELVAR_PREFIX/drive_c/zt/payload/new.zip"
files=(
  "a newer payload, the release tool's form|0.8.0|zelvar payload 0.8.0|"
  "a newer payload, minisign's default form|0.8.0|$(default_comment zelvar-payload-0.8.0-x86_64.zip)|"
  "an older payload|0.7.20|zelvar payload 0.7.20|"
  "free text|0.8.0|published by the release desk|"
  "a setup program's signature|0.8.0|zelvar setup 0.8.0|zelvar setup 0.8.0"
  "a setup program's file name|0.8.0|$(default_comment Zelvar-Setup-0.8.0.exe)|Zelvar-Setup-0.8.0.exe"
)
for c in "${files[@]}"; do
  IFS='|' read -r label version comment named <<< "$c"
  check "payload file, $label: first back to 0.7.55" test "$(run_setup "$TMP/reset.err" --silent)" = 0
  cp "$TMP/payload-$version.zip" "$payload_unix"
  sign_as "$payload_unix" "$comment"
  rm -f "$marker_unix"
  rc=$(run_setup "$TMP/p.err" --update --payload 'C:\zt\payload\new.zip')
  end_wine_processes
  update_outcome "payload file, $label" "$rc" "$TMP/p.err" "$named" "$version"
done

# --- the hand-over: latest.json's version and "Zelvar-Setup-" + version + ".exe" ----------
# The "newer setup program" is the stand-in application: it logs that it was started.
make_release "$TMP/tree" "$TMP/app-0.7.55" 0.7.100 --setup "$BUILD/bin/Zelvar.exe"
setup="$TMP/tree/downloads/Zelvar-Setup-0.7.100.exe"
temp_unix="$user_unix/Temp"
staged() { ls "$temp_unix" | grep -c '^zelvar-setup-' || true; }
setups=(
  "matching, the release tool's form|zelvar setup 0.7.100|"
  "matching, minisign's default form|$(default_comment Zelvar-Setup-0.7.100.exe)|"
  "free text|published by the release desk|"
  "an older setup program under a newer claim|zelvar setup 0.7.20|zelvar setup 0.7.20"
  "an older setup program's file|$(default_comment Zelvar-Setup-0.7.20.exe)|Zelvar-Setup-0.7.20.exe"
  "a payload's signature|zelvar payload 0.7.100|zelvar payload 0.7.100"
)
for c in "${setups[@]}"; do
  IFS='|' read -r label comment named <<< "$c"
  sign_as "$setup" "$comment"
  python3 - "$setup.sig" "$TMP/tree/downloads/latest.json" <<'PY'
import json, sys
signature = open(sys.argv[1]).read()
json.dump({"version": "0.7.100", "platforms": {"windows-x86_64": {"signature": signature}}}, open(sys.argv[2], "w"))
PY
  before=$(staged)
  rm -f "$standin_log"
  rc=$(run_setup "$TMP/h.err" --foo)
  if [ -z "$named" ]; then
    check "hand-over, $label: handed over" grep -qxF "[installer] 0.7.55 superseded by 0.7.100, handed over" <(lines "$TMP/h.err")
    check "hand-over, $label: exit 0" test "$rc" = 0
    for _ in $(seq 1 20); do [ -s "$standin_log" ] && break; sleep 0.25; done
    check "hand-over, $label: the newer setup program started" grep -q 'Zelvar-Setup-0.7.100.exe|' "$standin_log"
  else
    check "hand-over, $label: staying on, the message names the release" grep -qxF \
      "[installer] staying on 0.7.55: the installer named by latest.json failed its signature check: $(refused "$named")" \
      <(lines "$TMP/h.err")
    check "hand-over, $label: nothing staged" test "$(staged)" = "$before"
    check "hand-over, $label: nothing started" test ! -s "$standin_log"
  fi
  end_wine_processes
done
finish
