#!/usr/bin/env python3
"""Writes the reference payload for the extraction benchmark: about 200 MiB in about
2,500 files of mixed content, the same bytes on every run (fixed seed).

    make_reference_payload.py <out.zip>

Mix (by bytes): text-like files (source, JSON, logs; compress well), binaries and
media (random bytes; do not compress), zero-filled assets, and many small files, in
a tree up to four folders deep, deflated like a release payload."""
import os
import random
import sys
import zipfile

TOTAL = 200 << 20
FILES = 2500
WORDS = ("zelvar clip record buffer frame encoder audio video hotkey tray overlay settings "
         "capture replay export upload shader texture mesh render thread queue mutex").split()


def text_bytes(rng, size):
    out = []
    n = 0
    while n < size:
        line = " ".join(rng.choice(WORDS) for _ in range(rng.randint(4, 14))) + ";\n"
        out.append(line)
        n += len(line)
    return "".join(out).encode()[:size]


def main():
    out = sys.argv[1]
    rng = random.Random(20240611)
    # Sizes: mostly small, a few large, scaled so that they add up to TOTAL.
    raw = [rng.paretovariate(1.2) for _ in range(FILES)]
    scale = TOTAL / sum(raw)
    sizes = [max(1, int(r * scale)) for r in raw]
    sizes[-1] += TOTAL - sum(sizes)
    kinds = ["text", "random", "zeros", "text", "random"]
    folders = ["resources/app/dist", "resources/app/node_modules/pkg%d/lib", "resources/assets/sounds",
               "resources/assets/images/set%d", "locales", "bin", "lib/codec%d", ""]
    tmp = out + ".partial"
    with zipfile.ZipFile(tmp, "w", zipfile.ZIP_DEFLATED, compresslevel=6) as z:
        for i, size in enumerate(sizes):
            kind = kinds[i % len(kinds)]
            folder = rng.choice(folders)
            if "%d" in folder:
                folder = folder % rng.randint(0, 40)
            ext = {"text": ".js", "random": ".bin", "zeros": ".dat"}[kind]
            name = f"{folder}/file{i:05d}{ext}".lstrip("/")
            if kind == "text":
                data = text_bytes(rng, size)
            elif kind == "random":
                data = rng.randbytes(size)
            else:
                data = bytes(size)
            info = zipfile.ZipInfo(name, date_time=(2024, 6, 11, 12, 0, 0))
            info.compress_type = zipfile.ZIP_DEFLATED
            z.writestr(info, data)
    os.replace(tmp, out)


if __name__ == "__main__":
    main()
