#!/usr/bin/env python3
"""Writes the hostile-archive corpus that extract_test reads.

    make_zip_corpus.py <output folder>

Every archive is written by hand (local headers, central directory, end records)
so that names, flags, methods, CRCs, sizes and host systems can lie exactly as an
attacker's would. Big entries are runs of zeros deflated in chunks, so a 400 MiB
entry costs about 400 KiB on disk. Runs again only when this script changes.
"""
import hashlib
import os
import struct
import sys
import zlib

MIB = 1 << 20
MAX_FILE_BYTES = 400 * MIB
UNIX = 3
DOS = 0


def deflate_zeros(size, chunk=8 * MIB):
    """Deflate stream, CRC-32 and size of `size` zero bytes, made chunk by chunk."""
    comp = zlib.compressobj(6, zlib.DEFLATED, -15)
    out = []
    crc = 0
    block = bytes(chunk)
    left = size
    while left:
        n = min(chunk, left)
        piece = block if n == chunk else bytes(n)
        crc = zlib.crc32(piece, crc)
        out.append(comp.compress(piece))
        left -= n
    out.append(comp.flush())
    return b"".join(out), crc, size


class Entry:
    def __init__(self, name, data=b"", *, method=8, flags=0, host=UNIX, mode=0o100644,
                 external=None, crc=None, declared_size=None, packed=None, zip64=False, extra=b""):
        self.name = name if isinstance(name, bytes) else name.encode("utf-8")
        if isinstance(name, str) and any(ord(c) > 127 for c in name):
            flags |= 0x800  # names given as text are UTF-8
        self.method = method
        self.flags = flags
        self.host = host
        self.external = (mode << 16) if external is None else external
        if packed is not None:  # (deflated bytes, crc, size) made elsewhere
            self.comp, real_crc, real_size = packed
        else:
            real_crc, real_size = zlib.crc32(data), len(data)
            if method == 8:
                c = zlib.compressobj(6, zlib.DEFLATED, -15)
                self.comp = c.compress(data) + c.flush()
            else:
                self.comp = data
        self.crc = real_crc if crc is None else crc
        self.size = real_size if declared_size is None else declared_size
        self.zip64 = zip64
        self.extra = extra  # more extra fields, in both headers


def unicode_path(stored, utf8_name):
    """Info-ZIP's Unicode Path extra field (0x7075, version 1) for a stored name."""
    data = struct.pack("<BI", 1, zlib.crc32(stored)) + utf8_name.encode("utf-8")
    return struct.pack("<HH", 0x7075, len(data)) + data


def write_zip(path, entries, zip64_end=False, directory_size_error=0):
    body = bytearray()
    central = bytearray()
    for e in entries:
        offset = len(body)
        version = 45 if e.zip64 else 20
        if e.zip64:
            local_extra = struct.pack("<HHQQ", 1, 16, e.size, len(e.comp))
            csize32 = usize32 = 0xFFFFFFFF
        else:
            local_extra = b""
            csize32, usize32 = len(e.comp), e.size
        local_extra += e.extra
        body += struct.pack("<IHHHHHIIIHH", 0x04034B50, version, e.flags, e.method, 0, 0x21,
                            e.crc, csize32, usize32, len(e.name), len(local_extra))
        body += e.name + local_extra + e.comp
        if e.zip64:
            central_extra = struct.pack("<HHQQQ", 1, 24, e.size, len(e.comp), offset)
            off32 = 0xFFFFFFFF
        else:
            central_extra = b""
            off32 = offset
        central_extra += e.extra
        central += struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, (e.host << 8) | version, version,
                               e.flags, e.method, 0, 0x21, e.crc, csize32, usize32, len(e.name),
                               len(central_extra), 0, 0, 0, e.external, off32)
        central += e.name + central_extra
    cd_offset = len(body)
    out = body + central
    count = len(entries)
    if zip64_end:
        z64 = len(out)
        out += struct.pack("<IQHHIIQQQQ", 0x06064B50, 44, 45, 45, 0, 0, count, count,
                           len(central), cd_offset)
        out += struct.pack("<IIQI", 0x07064B50, 0, z64, 1)
        out += struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, 0xFFFF, 0xFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0)
    else:
        out += struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, count, count, len(central) + directory_size_error,
                           cd_offset, 0)
    with open(path, "wb") as f:
        f.write(out)


def corpus(out):
    w = lambda name, entries, **kw: write_zip(os.path.join(out, name), entries, **kw)

    # Names: what lands where, and what is skipped.
    w("names.zip", [
        Entry("ok.txt", b"fine"),
        Entry("../evil01.dll", b"x"),
        Entry("..\\evil02.dll", b"x"),
        Entry("C:\\evil03.dll", b"x"),
        Entry("C:/evil04.dll", b"x"),
        Entry("c:evil05.dll", b"x"),
        Entry("\\evil06.dll", b"x"),
        Entry("/evil07.dll", b"x"),
        Entry("a/../../evil08.dll", b"x"),
        Entry("a\\b\\..\\..\\..\\evil09.dll", b"x"),
        Entry("\\\\server\\share\\evil10.dll", b"x"),
        Entry("//server/share/evil11.dll", b"x"),
        Entry(b"evil12.dll\x00.txt", b"x"),
        Entry("sub/./../../evil13.dll", b"x"),
        Entry("\\\\?\\C:\\evil14.dll", b"x"),
        Entry("a/../b.txt", b"b"),
        Entry("./c.txt", b"c"),
        Entry("bin/"),
        Entry("lib\\tool.exe", b"tool"),
        Entry("deep/er/file.txt", b"deep"),
        Entry("dup.txt", b"first"),
        Entry("dup.txt", b"second"),
        Entry("Bj\u00f6rn/\u00e9t\u00e9.txt", b"utf8"),
        Entry(b"caf\x82.txt", b"cp437"),
        Entry("stored.txt", b"stored", method=0),
    ])
    # Names that Windows path rules treat specially: whatever happens, nothing escapes.
    w("odd_names.zip", [
        Entry("x/.../evil20.dll", b"x"),
        Entry("y/.. /evil21.dll", b"x"),
        Entry("z/. ./evil22.dll", b"x"),
        Entry("w/..\\..\\evil23.dll", b"x"),
        Entry(".../evil24.dll", b"x"),
    ])

    # Links: refused wherever they are, even under a name that would be skipped.
    link = 0o120777
    w("symlink.zip", [Entry("first.txt", b"1"), Entry("link", b"C:\\Windows", mode=link), Entry("after.txt", b"2")])
    w("symlink_skipped_name.zip", [Entry("ok.txt", b"1"), Entry("../outside-link", b"/etc", mode=link)])
    w("symlink_folder_entry.zip", [Entry("linkdir/", b"", mode=0o120755)])
    w("link_bits_not_unix.zip", [Entry("plain.txt", b"dos", host=DOS, mode=link)])

    # Entry counts around the limit.
    many = lambda n: [Entry("d%03d/f%05d" % (i // 100, i), b"", method=0) for i in range(n)]
    w("entries_10000.zip", many(10000))
    w("entries_10001.zip", many(10001))

    # Sizes around the limits (zeros, deflated in chunks).
    exact = deflate_zeros(MAX_FILE_BYTES)
    w("file_exact_limit.zip", [Entry("big.bin", packed=exact), Entry("after.txt", b"after")])
    w("file_over_limit.zip", [Entry("before.txt", b"before"), Entry("big.bin", packed=deflate_zeros(MAX_FILE_BYTES + 1))])
    w("total_over_limit.zip", [Entry("p1.bin", packed=exact), Entry("p2.bin", packed=exact),
                               Entry("p3.bin", packed=exact), Entry("p4.txt", b"never")])
    # Declared sizes that lie: a little (the reader notices at the end), and a lot (the copy bound stops it).
    small = zlib.compressobj(6, zlib.DEFLATED, -15)
    mib = bytes(MIB)
    w("size_lie_small.zip", [Entry("liar.bin", packed=(small.compress(mib) + small.flush(), zlib.crc32(mib), 10))])
    w("size_lie_big.zip", [Entry("bomb.bin", packed=deflate_zeros(500 * MIB)[:2] + (100,))])

    # What the reader cannot or must not read.
    w("encrypted.zip", [Entry("ok.txt", b"1"), Entry("secret.txt", b"\x00" * 12 + b"data", method=0, flags=1)])
    w("method_bzip2.zip", [Entry("ok.txt", b"1"), Entry("packed.bz", b"BZh91AY&SY", method=12)])
    w("method_implode.zip", [Entry("packed.imp", b"\x00\x01\x02", method=6)])
    w("bad_crc.zip", [Entry("good.txt", b"good"), Entry("bad.txt", b"bad data " * 1000, crc=0x12345678)])
    w("bad_crc_stored.zip", [Entry("bad.txt", b"stored bad", method=0, crc=0xDEADBEEF)])

    # Two faulty entries: the earlier one's fault is the one reported, however long it takes to
    # show (the slow one fails its CRC only after 64 MiB; the quick one is not deflate at all).
    slow = Entry("slow_bad_crc.bin", packed=deflate_zeros(64 * MIB)[:1] + (0x12345678, 64 * MIB))
    quick = Entry("quick_bad.bin", packed=(b"\xff\xff\xff\xff not deflate", 0, 18))
    w("two_faults.zip", [Entry("a.txt", b"a"), slow, quick, Entry("z.txt", b"z")])
    w("two_faults_swapped.zip", [Entry("a.txt", b"a"), quick, slow, Entry("z.txt", b"z")])
    w("fault_before_link.zip", [Entry("a.txt", b"a"), slow, Entry("link", b"C:\\Windows", mode=link)])
    # Equal names (also by letter case alone) among many others: the later entry wins.
    w("duplicates.zip", [Entry("dup.bin", packed=deflate_zeros(8 * MIB))] +
      [Entry("f%03d.txt" % i, b"file %d" % i) for i in range(100)] +
      [Entry("DUP.BIN", b"later"), Entry("sub/x.txt", b"first"), Entry("Sub/X.TXT", b"second")])

    # Folders spelled three ways: the first spelling is the one made, whoever writes first.
    w("case_folders.zip", [Entry("Bin/a.dll", b"a"), Entry("bin/b.dll", b"b"), Entry("BIN/c.dll", b"c"),
                           Entry("bin/Sub/d.dll", b"d"), Entry("BIN/SUB/e.dll", b"e")])

    # Info-ZIP's Unicode Path field beside names stored in code page 437. The reader shows the
    # field's name; the stored name, read as code page 437, is the one used. (The second field
    # names something else on purpose.)
    w("unicode_path.zip", [
        Entry(b"sons/D\x82faut.wav", b"wav", extra=unicode_path(b"sons/D\x82faut.wav", "sons/D\u00e9faut.wav")),
        Entry(b"caf\x82.txt", b"cp437", extra=unicode_path(b"caf\x82.txt", "field-name.txt")),
        Entry("plain.txt", b"plain"),
    ])
    # A field whose CRC-32 is not that of the stored name: the reader ignores it too.
    w("unicode_path_stale.zip", [
        Entry(b"caf\x82.txt", b"cp437", extra=unicode_path(b"cafe.txt", "stale.txt")),
    ])

    # Names Windows reserves for a device: refused before anything is written, unless a link
    # before them ends the walk first; a name that is skipped anyway is never looked at.
    w("device_name.zip", [Entry("first.txt", b"1"), Entry("lib/nul.txt", b"x"), Entry("link", b"C:\\", mode=link)])
    w("device_after_link.zip", [Entry("first.txt", b"1"), Entry("link", b"C:\\", mode=link), Entry("aux.h", b"x")])
    w("device_name_skipped.zip", [Entry("ok.txt", b"1"), Entry("../con.txt", b"x"), Entry("C:/lpt1", b"x")])

    # Names of NTFS file streams (a colon past the drive prefix): refused before anything is
    # written, even where the name would be skipped; a link before them ends the walk first.
    w("stream_name.zip", [Entry("first.txt", b"1"), Entry("Zelvar.exe", b"MZ"), Entry("C:evil.dll", b"x"),
                          Entry("Zelvar.exe:Zone.Identifier", b"[ZoneTransfer]\r\nZoneId=3\r\n")])
    w("stream_name_skipped.zip", [Entry("ok.txt", b"1"), Entry("../a.txt::$DATA", b"x")])
    w("stream_after_link.zip", [Entry("first.txt", b"1"), Entry("link", b"C:\\", mode=link),
                                Entry("lib/a.txt:evil", b"x")])

    # The parallel unpack's bounds: sixteen entries of 400 MiB; an entry first that declares
    # 100 bytes and expands past the file limit, before honest ones; three entries that
    # declare 1 KiB and hold 400 MiB each, then a CRC error; an entry longer than it declares
    # among honest ones; fifteen honest entries of 60 MiB.
    w("sixteen_400.zip", [Entry("e%02d.bin" % i, packed=exact) for i in range(1, 17)])
    sixty = deflate_zeros(60 * MIB)
    w("over_limit_first.zip", [Entry("bomb.bin", packed=deflate_zeros(500 * MIB)[:2] + (100,))] +
      [Entry("h%02d.bin" % i, packed=sixty) for i in range(1, 16)])
    w("crc_past_limit.zip", [Entry("p%d.bin" % i, packed=exact[:2] + (1024,)) for i in range(1, 4)] +
      [Entry("bad.txt", b"bad data " * 1000, crc=0x12345678), Entry("z.txt", b"z")])
    one = deflate_zeros(MIB)
    w("longer_than_declared.zip", [Entry("a.bin", packed=deflate_zeros(8 * MIB)),
                                   Entry("liar.bin", packed=one[:2] + (10,))] +
      [Entry("f%02d.bin" % i, packed=one) for i in range(1, 15)])
    w("fifteen_60.zip", [Entry("h%02d.bin" % i, packed=sixty) for i in range(1, 16)])

    # ZIP64 records throughout (extra fields in both headers and the ZIP64 end records).
    w("zip64.zip", [Entry("a64.txt", b"zip64 a" * 100, zip64=True),
                    Entry("sub/b64.txt", b"zip64 b", method=0, zip64=True)], zip64_end=True)

    # Not archives at all, or cut short.
    open(os.path.join(out, "empty.zip"), "wb").close()
    with open(os.path.join(out, "not_a_zip.zip"), "wb") as f:
        f.write(b"MZ this is not an archive\n" * 40)
    w("no_entries.zip", [])
    # An end record whose central directory runs into the end record itself.
    w("directory_overlaps_end.zip", [Entry("a.txt", b"a")], directory_size_error=1)
    full = os.path.join(out, "names.zip")
    with open(full, "rb") as f:
        data = f.read()
    with open(os.path.join(out, "truncated.zip"), "wb") as f:
        f.write(data[: len(data) // 2])


def main():
    out = sys.argv[1]
    stamp = os.path.join(out, ".stamp")
    with open(__file__, "rb") as f:
        digest = hashlib.sha256(f.read()).hexdigest()
    try:
        with open(stamp) as f:
            if f.read().strip() == digest:
                return
    except OSError:
        pass
    os.makedirs(out, exist_ok=True)
    corpus(out)
    with open(stamp, "w") as f:
        f.write(digest + "\n")


if __name__ == "__main__":
    main()
