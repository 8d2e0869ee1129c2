#!/usr/bin/env bash
# The dev build's setup program carries no debug information of its own: it lies in
# zelvar-setup.exe.debug beside it, named by the image's debug link, and Wine's dbghelp
# (what winedbg reads symbols with) loads it from there; without the file beside the program
# it finds the symbol table alone, so the debug information came from the file.
source "$(dirname "$0")/lib.sh"
debug_file="$SETUP.debug"

x86_64-w64-mingw32-objdump -h "$SETUP" > "$TMP/sections"
check "no debug sections in the image" test -z "$(grep -E '\s\.debug_' "$TMP/sections" || true)"
x86_64-w64-mingw32-objcopy --dump-section .gnu_debuglink="$TMP/link" "$SETUP" "$TMP/copy.exe" 2>/dev/null || true
# The link: the file's name, zero padding, then a CRC-32 of the file.
check "the image names its debug file" test "$(head -c 23 "$TMP/link" 2>/dev/null | tr -d '\0')" = "zelvar-setup.exe.debug"
check "the debug file holds the line tables" grep -qE '\s\.debug_line' <(x86_64-w64-mingw32-objdump -h "$debug_file")

shared_prefix
dbg_unix="$ZELVAR_PREFIX/drive_c/zt/dbg"
mkdir -p "$dbg_unix/with" "$dbg_unix/without"
cp "$SETUP" "$debug_file" "$dbg_unix/with/"
cp "$SETUP" "$dbg_unix/without/"
probe() { "$WINE_RUN" --build "$BUILD" "$BUILD/bin/debug-symbols-probe.exe" "$@" 2>/dev/null | tr -d '\r'; }
check "dbghelp loads the debug information through the link" test "$(probe 'C:\zt\dbg\with\zelvar-setup.exe')" = SymDia
check "without the debug file, only the symbol table" test "$(probe 'C:\zt\dbg\without\zelvar-setup.exe')" = SymCoff
finish
