#!/usr/bin/env python3
"""Makes a release tree for the download server: the payload, its signature and, optionally,
the setup program with latest.json. This is the release script that the setup program's
"signature file missing" message points publishers to (as release.ps1).

    release.py --app DIR --version 0.7.55 --out TREE [--key minisign.key] [--sig-form base64]
               [--legacy] [--setup Zelvar-Setup.exe]

TREE/downloads/ then holds
    zelvar-payload-{version}-x86_64.zip       the application folder, zipped
    zelvar-payload-{version}-x86_64.zip.sig   its minisign signature
    Zelvar-Setup-{version}.exe (+ .sig)       with --setup
    latest.json                               with --setup: {"version", "platforms":
                                              {"windows-x86_64": {"signature"}}}
Upload every file of TREE/downloads/ to the server's /downloads/ path. The payload and its
.sig must stay there for as long as that version's setup program is in use.

Each trusted comment names the release ("zelvar payload {version}", "zelvar setup {version}"):
the setup program refuses a signature that names another release than the one it installs or
starts, so an old file and its signature cannot pass for a newer one.

Signing runs Debian's `minisign` with the secret key given (default: the test key in
tools/fixtures, which only dev builds trust). --legacy makes "Ed" signatures over the bytes
themselves instead of the default prehashed "ED" ones. --sig-form base64 writes each signature
as base64 of the minisign text (in the .sig files and in latest.json).
"""
import argparse
import base64
import json
import shutil
import subprocess
import sys
import zipfile
from pathlib import Path

HERE = Path(__file__).resolve().parent
TEST_KEY = HERE / "fixtures" / "minisign-test.key"
ZIP_TIME = (2020, 1, 1, 0, 0, 0)


def zip_folder(app: Path, out: Path):
    """Deterministic archive: sorted entries, fixed times, Unix modes kept."""
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as zf:
        for path in sorted(app.rglob("*")):
            rel = path.relative_to(app).as_posix()
            if path.is_dir():
                info = zipfile.ZipInfo(rel + "/", ZIP_TIME)
                info.external_attr = (0o40755 << 16) | 0x10
                zf.writestr(info, b"")
            elif path.is_file():
                info = zipfile.ZipInfo(rel, ZIP_TIME)
                info.external_attr = (path.stat().st_mode & 0xFFFF) << 16
                info.compress_type = zipfile.ZIP_DEFLATED
                with open(path, "rb") as f:
                    zf.writestr(info, f.read())


DEVICE_NAMES = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"} | {
    f"{stem}{digit}" for stem in ("COM", "LPT") for digit in "0123456789\u00b9\u00b2\u00b3"}


def is_reserved_device_name(component: str) -> bool:
    """Windows opens a device for these names in any folder: the part before the first
    period, without trailing spaces, compared without regard to ASCII letter case."""
    base = component.split(".", 1)[0].rstrip(" ")
    return "".join(c.upper() if c.isascii() else c for c in base) in DEVICE_NAMES


def prefix_length(name: str) -> int:
    """The length of the name's drive (C:), UNC share (\\\\server\\share) or device prefix
    (\\\\?\\..., \\\\.\\...), read as the setup program reads it; 0 when it has none."""
    sep = "\\/"
    def next_sep(i):
        while i < len(name) and name[i] not in sep:
            i += 1
        return i
    if len(name) >= 2 and name[0].isascii() and name[0].isalpha() and name[1] == ":":
        return 2
    if len(name) < 2 or name[0] not in sep or name[1] not in sep:
        return 0
    if len(name) >= 4 and name[2] in "?." and name[3] in sep:
        if name[2] == "?" and name[4:7] == "UNC" and len(name) > 7 and name[7] in sep:
            server_end = next_sep(8)
            return next_sep(min(server_end + 1, len(name)))
        return next_sep(4)
    server_end = next_sep(2)
    return len(name) if server_end >= len(name) else next_sep(server_end + 1)


def names_file_stream(name: str) -> bool:
    """A colon past the prefix: NTFS would write a stream of another file ("a.txt:x")."""
    return ":" in name[prefix_length(name):]


def refuse_unsafe_names(payload: Path):
    """The setup program refuses to unpack an entry with a reserved device name anywhere in its
    path, or with the name of a file stream."""
    with zipfile.ZipFile(payload) as zf:
        for name in zf.namelist():
            if any(is_reserved_device_name(part) for part in name.replace("\\", "/").split("/")):
                sys.exit(f"release: payload entry {name} has a name Windows reserves for a device; refusing to sign")
            if names_file_stream(name):
                sys.exit(f"release: payload entry {name} names a file stream (a colon); refusing to sign")


def sign(file: Path, key: Path, legacy: bool, form: str, comment: str) -> str:
    """Signs file into file.sig; returns the signature text as written."""
    sig = file.with_name(file.name + ".sig")
    cmd = ["minisign", "-S", "-s", str(key), "-m", str(file), "-x", str(sig), "-t", comment]
    if legacy:
        cmd.append("-l")
    subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL)
    text = sig.read_text()
    if form == "base64":
        text = base64.b64encode(text.encode()).decode() + "\n"
        sig.write_text(text)
    return text


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    source = parser.add_mutually_exclusive_group(required=True)
    source.add_argument("--app", type=Path, help="application folder to zip as the payload")
    source.add_argument("--payload", type=Path, help="an existing payload ZIP to publish as is")
    parser.add_argument("--version", required=True)
    parser.add_argument("--out", type=Path, required=True, help="release tree to create or update")
    parser.add_argument("--key", type=Path, default=TEST_KEY, help="minisign secret key")
    parser.add_argument("--sig-form", choices=["text", "base64"], default="text")
    parser.add_argument("--legacy", action="store_true", help='"Ed" signatures (minisign -l)')
    parser.add_argument("--setup", type=Path, help="the setup program to publish with latest.json")
    args = parser.parse_args()

    downloads = args.out / "downloads"
    downloads.mkdir(parents=True, exist_ok=True)
    payload = downloads / f"zelvar-payload-{args.version}-x86_64.zip"
    if args.app:
        if not args.app.is_dir():
            sys.exit(f"release: {args.app} is not a folder")
        zip_folder(args.app, payload)
    else:
        shutil.copyfile(args.payload, payload)
    refuse_unsafe_names(payload)
    sign(payload, args.key, args.legacy, args.sig_form, f"zelvar payload {args.version}")

    if args.setup:
        setup = downloads / f"Zelvar-Setup-{args.version}.exe"
        shutil.copyfile(args.setup, setup)
        signature = sign(setup, args.key, args.legacy, args.sig_form, f"zelvar setup {args.version}")
        manifest = {"version": args.version, "platforms": {"windows-x86_64": {"signature": signature}}}
        (downloads / "latest.json").write_text(json.dumps(manifest, indent=2) + "\n")
    print(args.out)


if __name__ == "__main__":
    main()
