#!/usr/bin/env bash
# DLL planting: DLLs named like the system libraries that programs commonly load from their
# own folder (tools/planted_dll, each writing a marker when loaded) lie beside the setup
# program in a downloads folder, as a malicious download site could leave them. The silent
# install, the update mode and the window's start-up checks (the WebView2 check, its
# bootstrapper and message box) must run with no marker appearing. A control program
# without any defence loads them from the same folder first, so the markers are known to
# work under Wine.
source "$(dirname "$0")/lib.sh"
if [ ! -d "$BUILD/planted-dlls" ]; then echo "skipped: the planted DLLs are not built"; exit 77; fi
if ! grep -qx 'ZELVAR_BUILD_KIND:STRING=dev' "$BUILD/CMakeCache.txt"; then echo "skipped: dev builds only"; exit 77; fi
shared_prefix
export ZELVAR_TIME_SCALE=0.05
user_unix=$(profile_unix); user_win=$(profile_win)
dl_unix="$user_unix/Downloads"; dl_win="$user_win\\Downloads"
markers_unix="$ZELVAR_PREFIX/drive_c/zt/markers"
export ZELVAR_PLANTED_DLL_MARKERS='C:\zt\markers'
mkdir -p "$dl_unix" "$markers_unix"
cp "$SETUP" "$dl_unix/Zelvar-Setup-0.7.55.exe"
cp "$BUILD/bin/dll-search-probe.exe" "$dl_unix/"
cp "$BUILD"/planted-dlls/*.dll "$dl_unix/"
planted=$(cd "$BUILD/planted-dlls" && ls *.dll)
echo "planted: $(echo $planted)"
markers() { ls "$markers_unix"; }

# --- what Wine cannot show: a DLL imported at load time that is not one of Windows' KnownDLLs
# is looked for in the program's folder before main() runs (Wine prefers its own builtin
# copies of most system DLLs, so it would not load a planted bcrypt.dll, while Windows would).
known='^(kernel32|user32|advapi32|shell32|ole32|oleaut32|ws2_32|msvcrt|shlwapi|gdi32|normaliz|comdlg32|imm32|psapi|rpcrt4|sechost|setupapi|shcore|wldap32|nsi|combase|clbcatq|difxapi|gdiplus|imagehlp|msctf|coml2|ntdll|kernelbase)\.dll$'
x86_64-w64-mingw32-objdump -p "$SETUP" | awk '/^[[:space:]]+DLL Name:/ {print tolower($3)}' | sort -u > "$TMP/imports"
while read -r dll; do
  if [[ "$dll" =~ $known ]]; then pass "imports $dll, one of the KnownDLLs"; else fail "imports $dll at load time: not a KnownDLL, so a copy beside the program would load"; fi
done < "$TMP/imports"

# --- control: a program that loads by bare name picks up the planted copies ----------------
"$WINE_RUN" --build "$BUILD" "$dl_win\\dll-search-probe.exe" $planted > "$TMP/probe.out" 2>/dev/null || true
control=$(markers | wc -l)
echo "control program: $control of $(echo $planted | wc -w) planted DLLs loaded from its folder: $(markers | sed 's/\.[0-9]*$//' | sort -u | tr '\n' ' ')"
check "the markers work (the control program loaded planted DLLs)" test "$control" -gt 0
rm -f "$markers_unix"/*

make_release "$TMP/tree" "$BUILD/standin-payload" 0.7.55
start_server "$TMP/tree" "$TMP/server"
setup_win="$dl_win\\Zelvar-Setup-0.7.55.exe"

# --- the silent install ------------------------------------------------------------------------
rc=$(run_setup_at "$TMP/silent.err" "$setup_win" --silent)
check "silent install from the downloads folder exits 0" test "$rc" = 0
check "silent install: no planted DLL loaded ($(markers | tr '\n' ' '))" test -z "$(markers)"

# --- the update mode, with the payload beside the planted DLLs ---------------------------------
cp "$TMP/tree/downloads/zelvar-payload-0.7.55-x86_64.zip" "$dl_unix/payload.zip"
cp "$TMP/tree/downloads/zelvar-payload-0.7.55-x86_64.zip.sig" "$dl_unix/payload.zip.sig"
rc=$(run_setup_at "$TMP/update.err" "$setup_win" --update --payload "$dl_win\\payload.zip")
check "update exits 0" test "$rc" = 0
end_wine_processes  # the relaunched app
check "update: no planted DLL loaded ($(markers | tr '\n' ' '))" test -z "$(markers)"

# --- the window's checks: no runtime, the bootstrapper runs and fails, the box is recorded ------
export ZELVAR_MESSAGE_BOX_LOG='C:\zt\message-boxes.jsonl' ZELVAR_STANDIN_BOOTSTRAPPER=exit:1603
rc=$(run_setup_at "$TMP/window.err" "$setup_win" --no-self-update)
check "window checks end with 1 after the box" test "$rc" = 1
check "the failure box was recorded" test -s "$ZELVAR_PREFIX/drive_c/zt/message-boxes.jsonl"
check "window checks: no planted DLL loaded ($(markers | tr '\n' ' '))" test -z "$(markers)"
# And the self-update check that runs before them, against the server.
rc=$(run_setup_at "$TMP/window2.err" "$setup_win")
check "window checks with the self-update check: no planted DLL loaded ($(markers | tr '\n' ' '))" test -z "$(markers)"
echo "DLL markers seen from the setup program: $(markers | wc -l)"
finish
