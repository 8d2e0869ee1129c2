#!/usr/bin/env bash
# Renders app-shot.html with Chromium and writes ../src/assets/app-shot.webp (needs chromium and webp).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
chromium --headless --no-sandbox --disable-gpu --no-first-run --disable-background-networking \
  --disable-component-update --disable-sync --user-data-dir="$tmp/profile" --hide-scrollbars \
  --force-device-scale-factor=1 --window-size=1200,760 --screenshot="$tmp/shot.png" \
  "file://$here/app-shot.html" 2>/dev/null
cwebp -quiet -q 78 -m 6 "$tmp/shot.png" -o "$here/../src/assets/app-shot.webp"
