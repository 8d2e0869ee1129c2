#!/usr/bin/env python3
"""Says where two PE images first differ: the file offset, and the part of the first image
(header field, header, section or what lies beyond the sections) that holds that offset.

    pe_difference.py BUILT OTHER

Prints "first difference at offset N (0xN) in <part>"; when that is the PE checksum, which
follows from all other bytes, also the first difference past it; and a line on the sizes when
they differ. Exits 0 when the files are equal (and prints nothing), 1 otherwise.
"""
import struct
import sys

# What a signature tool rewrites in the headers: the checksum and the certificate table's entry.
CHECKSUM_AT = 64  # from the start of the optional header
CERTIFICATE_TABLE_ENTRY = 4  # index in the data directory


def first_difference(a, b, start=0):
    n = min(len(a), len(b))
    for block in range(start, n, 1 << 16):
        end = min(block + (1 << 16), n)
        if a[block:end] != b[block:end]:
            return next(i for i in range(block, end) if a[i] != b[i])
    return None if len(a) == len(b) else n


def checksum_field(image):
    """The file offsets of the optional header's CheckSum field, or an empty range."""
    if len(image) < 0x40 or image[:2] != b"MZ":
        return range(0)
    at = struct.unpack_from("<I", image, 0x3C)[0] + 24 + CHECKSUM_AT
    return range(at, at + 4)


def part_of(image, offset):
    """Names the part of a PE32+ image that holds a file offset."""
    if len(image) < 0x40 or image[:2] != b"MZ":
        return "a file that is not a PE image"
    pe = struct.unpack_from("<I", image, 0x3C)[0]
    optional = pe + 24
    sections_at = optional + struct.unpack_from("<H", image, pe + 20)[0]
    count = struct.unpack_from("<H", image, pe + 6)[0]
    directory = optional + 112  # PE32+: the data directory follows 112 bytes of fields
    if offset in checksum_field(image):
        return "the optional header's CheckSum field"
    entry = directory + 8 * CERTIFICATE_TABLE_ENTRY
    if entry <= offset < entry + 8:
        return "the certificate table's entry in the data directory"
    if offset < pe:
        return "the MS-DOS header and stub"
    if offset < sections_at + 40 * count:
        return "the PE headers"
    end_of_sections = 0
    for i in range(count):
        at = sections_at + 40 * i
        name = image[at:at + 8].rstrip(b"\0").decode(errors="replace")
        size, raw = struct.unpack_from("<II", image, at + 16)
        if raw <= offset < raw + size:
            return f"section {name} (offset {offset - raw:#x} into it)"
        end_of_sections = max(end_of_sections, raw + size)
    if offset >= len(image):
        return "beyond the end of the build"
    if offset >= end_of_sections:
        return "data after the last section"
    return "padding between the headers and the sections"


def main():
    built, other = (open(path, "rb").read() for path in sys.argv[1:3])
    offset = first_difference(built, other)
    if offset is None:
        return 0
    print(f"first difference at offset {offset} ({offset:#x}) in {part_of(built, offset)}")
    # The checksum follows from every other byte: when it differs, the change is elsewhere.
    field = checksum_field(built)
    if offset in field:
        beyond = first_difference(built, other, field.stop)
        if beyond is not None:
            print(f"first difference past the checksum at offset {beyond} ({beyond:#x}) in {part_of(built, beyond)}")
    if len(built) != len(other):
        print(f"sizes differ: the build has {len(built)} bytes, the other file {len(other)}")
    return 1


if __name__ == "__main__":
    sys.exit(main())
