#!/usr/bin/env python3
"""Draws the setup program's icon (a turtle-green disc with a white play mark) as a .ico file."""
import struct
import sys


def image(size):
    px = bytearray()
    c = (size - 1) / 2
    for y in range(size - 1, -1, -1):  # bottom-up rows
        for x in range(size):
            dx, dy = x - c, y - c
            inside = dx * dx + dy * dy <= (size / 2 - 0.5) ** 2
            # play triangle pointing right, in the disc's middle
            tx, ty = (x - size * 0.38) / (size * 0.32), (y - c) / (size * 0.3)
            play = 0 <= tx <= 1 and abs(ty) <= 1 - tx
            if not inside:
                px += bytes((0, 0, 0, 0))
            elif play:
                px += bytes((255, 255, 255, 255))
            else:
                px += bytes((0x5A, 0xB0, 0x2E, 255))  # BGRA
    mask = bytes(((size + 31) // 32) * 4 * size)
    header = struct.pack('<IiiHHIIiiII', 40, size, size * 2, 1, 32, 0, len(px) + len(mask), 0, 0, 0, 0)
    return header + bytes(px) + mask


def main(out):
    sizes = [16, 32, 48]
    blobs = [image(s) for s in sizes]
    data = struct.pack('<HHH', 0, 1, len(sizes))
    offset = 6 + 16 * len(sizes)
    for s, b in zip(sizes, blobs):
        data += struct.pack('<BBBBHHII', s, s, 0, 0, 1, 32, len(b), offset)
        offset += len(b)
    with open(out, 'wb') as f:
        f.write(data + b''.join(blobs))


if __name__ == '__main__':
    main(sys.argv[1])
