# Sourced by the end-to-end scripts after lib.sh: what Windows sees of a built setup program.
# check_image <exe>: a 64-bit GUI program that imports system DLLs only and carries its
# manifest, version resource and icon.
check_image() {
  local image=$1 tmp
  tmp=$(mktemp -d "$TMP/image.XXXXXX")

  x86_64-w64-mingw32-objdump -p "$image" > "$tmp/headers"
  check "PE32+ image" grep -qE '^Magic\s+020b' "$tmp/headers"
  check "x86-64 machine" grep -q 'file format pei-x86-64' "$tmp/headers"
  check "GUI subsystem" grep -qE '^Subsystem\s+00000002' "$tmp/headers"

  # Windows' own DLLs only: no C++ runtime, threads or compiler DLL beside the program.
  local system_dlls='^(kernel32|user32|advapi32|shell32|ole32|oleaut32|ws2_32|crypt32|bcrypt|secur32|shlwapi|msvcrt|normaliz|gdi32|comctl32|comdlg32|version|userenv|iphlpapi|dbghelp|ntdll|api-ms-win-[a-z0-9-]+)\.dll$'
  grep -E '^\s+DLL Name:' "$tmp/headers" | awk '{print tolower($3)}' | sort -u > "$tmp/dlls"
  check "imports some DLLs" test -s "$tmp/dlls"
  while read -r dll; do
    if [[ "$dll" =~ $system_dlls ]]; then pass "imports system DLL $dll"; else fail "imports non-system DLL $dll"; fi
  done < "$tmp/dlls"

  wrestool -x --raw -t 24 "$image" > "$tmp/manifest" 2>/dev/null || true
  check "manifest present" test -s "$tmp/manifest"
  check "manifest: asInvoker" grep -q 'requestedExecutionLevel level="asInvoker"' "$tmp/manifest"
  check "manifest: per-monitor v2 DPI" grep -q '<dpiAwareness[^>]*>PerMonitorV2<' "$tmp/manifest"
  check "manifest: long paths" grep -q '<longPathAware[^>]*>true<' "$tmp/manifest"
  check "manifest: Windows 10/11" grep -q '8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a' "$tmp/manifest"
  check "manifest: common controls 6" grep -q 'Microsoft.Windows.Common-Controls" version="6.0.0.0"' "$tmp/manifest"
  check "manifest is well-formed XML" python3 -c 'import sys, xml.dom.minidom as m; m.parse(sys.argv[1])' "$tmp/manifest"

  wrestool -x --raw -t 16 "$image" > "$tmp/version" 2>/dev/null || true
  python3 - "$tmp/version" > "$tmp/version.txt" <<'PY'
import sys
data = open(sys.argv[1], 'rb').read()
text = data.decode('utf-16-le', errors='replace')
pairs = {}
for key in ('ProductName', 'FileDescription', 'ProductVersion', 'FileVersion'):
    at = text.find(key + '\0')
    if at < 0: continue
    rest = text[at + len(key):].lstrip('\0')
    pairs[key] = rest.split('\0', 1)[0]
# VS_FIXEDFILEINFO: signature 0xFEEF04BD, then file version MS/LS words.
sig = data.find(b'\xbd\x04\xef\xfe')
import struct
ms, ls = struct.unpack_from('<II', data, sig + 8)
pairs['fixed'] = f'{ms >> 16}.{ms & 0xffff}.{ls >> 16}'
for k, v in sorted(pairs.items()): print(f'{k}={v}')
PY
  check "version: product name" grep -qx 'ProductName=Zelvar Setup' "$tmp/version.txt"
  check "version: description" grep -qx 'FileDescription=Zelvar Setup' "$tmp/version.txt"
  check "version: product version" grep -qx 'ProductVersion=0.7.55' "$tmp/version.txt"
  check "version: fixed file version" grep -qx 'fixed=0.7.55' "$tmp/version.txt"

  check "icon group present" test -n "$(wrestool -l -t 14 "$image" 2>/dev/null)"
  check "icon images present" test -n "$(wrestool -l -t 3 "$image" 2>/dev/null)"
}
