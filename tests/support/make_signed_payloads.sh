#!/usr/bin/env bash
# Signed payload files for the pipeline tests: the stand-in application, and one without
# Zelvar.exe. Usage: make_signed_payloads.sh <source dir> <stand-in payload tree> <out dir>
set -euo pipefail
src=$1 app=$2 out=$3
rm -rf "$out"; mkdir -p "$out"
work=$(mktemp -d); trap 'rm -rf "$work"' EXIT
python3 "$src/tools/release.py" --app "$app" --version 0.7.55 --out "$work/full" >/dev/null
cp -r "$app" "$work/no-app"; rm "$work/no-app/Zelvar.exe"
python3 "$src/tools/release.py" --app "$work/no-app" --version 0.7.55 --out "$work/partial" >/dev/null
for kind in full partial; do
  for f in "$work/$kind"/downloads/zelvar-payload-0.7.55-x86_64.zip*; do
    cp "$f" "$out/$kind${f##*x86_64}"
  done
done
ls "$out"
