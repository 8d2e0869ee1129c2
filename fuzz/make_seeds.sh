#!/usr/bin/env bash
# Writes the seed corpora under fuzz/corpus/ (committed; run again only to refresh them):
# signatures of both forms and algorithms made with the test key, latest.json documents,
# the small archives of the hostile-archive corpus plus a real payload, and version texts.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
src=$(dirname "$here")
out="$here/corpus"
work=$(mktemp -d); trap 'rm -rf "$work"' EXIT
key="$src/tools/fixtures/minisign-test.key"
other="$src/tools/fixtures/minisign-other.key"
mkdir -p "$out"/{signature,latest_manifest,extract,version}

# --- signatures: "<signature text>\0<payload>" -----------------------------------------
printf 'zelvar payload\n' > "$work/payload"
head -c 3000 /dev/urandom > "$work/payload2"
n=0
for payload in "$work/payload" "$work/payload2"; do
  for algo in prehashed legacy; do
    for k in "$key" "$other"; do
      flag=; [ $algo = legacy ] && flag=-l
      minisign -S -s "$k" -m "$payload" -x "$work/sig" -t "seed $n" $flag </dev/null >/dev/null
      n=$((n + 1))
      { cat "$work/sig"; printf '\0'; cat "$payload"; } > "$out/signature/text-$algo-$n"
      { base64 -w0 "$work/sig"; printf '\0'; cat "$payload"; } > "$out/signature/base64-$algo-$n"
    done
  done
done
# CRLF line ends and surrounding white space, as a .sig may come from an editor.
sed 's/$/\r/' "$work/sig" > "$work/sig-crlf"
{ printf ' \n'; cat "$work/sig-crlf"; printf '\0'; cat "$work/payload2"; } > "$out/signature/text-crlf"
printf 'not a signature' > "$out/signature/garbage"

# --- latest.json ---------------------------------------------------------------------------
sig_b64=$(base64 -w0 "$work/sig")
printf '{"version":"0.8.0","platforms":{"windows-x86_64":{"signature":"%s"}}}' "$sig_b64" > "$out/latest_manifest/valid"
printf '{"version":"0.7.55","platforms":{"windows-x86_64":{"signature":"x","url":"u"}},"notes":"n","pub_date":"2026-01-01T00:00:00Z"}' > "$out/latest_manifest/extra-keys"
printf '{"version":"1.0.0","version":"2.0.0","platforms":{"windows-x86_64":{"signature":"x"}}}' > "$out/latest_manifest/duplicate"
printf '{"version":1,"platforms":{}}' > "$out/latest_manifest/wrong-types"
printf '[{"version":"0.8.0"}]' > "$out/latest_manifest/array"
printf '{"version":"0.8.0\\u0000","platforms":{"windows-x86_64":{"signature":"\\ud83d\\ude00"}}}' > "$out/latest_manifest/escapes"

# --- archives ------------------------------------------------------------------------------
python3 "$src/tests/corpus/make_zip_corpus.py" "$work/zips" >/dev/null
find "$work/zips" -name '*.zip' -size -64k -exec cp {} "$out/extract/" \;
(cd "$src/tools/standin" && python3 - "$out/extract/payload.zip" <<'PY'
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr("Zelvar.exe", b"MZ" + bytes(200))
    z.writestr("resources/", b"")
    z.writestr("resources/app/package.json", b'{"name":"zelvar","version":"0.7.55"}\n')
    z.writestr("a/../b.txt", b"b")
    z.writestr("bin\\tool.exe", b"MZ")
PY
)

# --- versions ------------------------------------------------------------------------------
for v in 0.7.55 0.8.0 +1.+2.+3 4294967295.0.0 4294967296.0.0 1.2 1.2.3.4 " 1.2.3" 1.2.3- 00.00.01 \
         "https://h/d/Zelvar-Setup-{version}.exe" "{version}{version}" "{versio" "é日本😀" $'\xed\xa0\x80\xff'; do
  printf '%s' "$v" > "$out/version/$(printf '%s' "$v" | sha1sum | cut -c1-12)"
done
echo "seeds written to $out"
