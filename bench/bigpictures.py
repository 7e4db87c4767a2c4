#!/usr/bin/env python3
"""Writes large plain pictures whose decode takes seconds, for measuring how soon the program ends
when it is asked to quit during one (SIGTERM while the viewer decodes).

  bigpictures.py OUT_DIR [SIDE]

OUT_DIR/big.tga  SIDE x SIDE (default 12,000), 24-bit, uncompressed (3 x SIDE^2 bytes)
OUT_DIR/big.gif  SIDE x SIDE of one colour: a few kilobytes of LZW codes, each code's string one
                 longer than the last until the code table is full, then the longest one repeated
"""
import os
import struct
import sys


def tga(path, side):
    with open(path, "wb") as f:
        f.write(struct.pack("<BBBHHBHHHHBB", 0, 0, 2, 0, 0, 0, 0, 0, side, side, 24, 0x20))
        rows = bytes([30, 60, 200]) * side * 100
        for _ in range(side // 100):
            f.write(rows)
        f.write(bytes([30, 60, 200]) * side * (side % 100))


def gif(path, side):
    total = side * side
    codes = []  # (code, width)
    width, nxt, limit, full = 3, 6, 8, False
    codes.append((4, width))  # clear
    codes.append((0, width))
    pixels, length = 1, 1
    while pixels < total:
        if full:
            codes.append((4095, 12))
            pixels += length
            continue
        codes.append((nxt, width))
        length += 1
        pixels += length
        nxt += 1
        if nxt == limit:
            if width < 12:
                width += 1
                limit <<= 1
            else:
                full = True
    codes.append((5, 12 if full else width))
    acc = bits = 0
    data = bytearray()
    for code, w in codes:
        acc |= code << bits
        bits += w
        while bits >= 8:
            data.append(acc & 255)
            acc >>= 8
            bits -= 8
    if bits:
        data.append(acc & 255)
    with open(path, "wb") as f:
        f.write(b"GIF89a" + struct.pack("<HH", side, side) + bytes([0x81, 0, 0]))
        f.write(bytes([200, 60, 30, 255, 255, 255, 0, 0, 0, 0, 0, 255]))
        f.write(b"\x2c" + struct.pack("<HHHH", 0, 0, side, side) + b"\x00\x02")
        for at in range(0, len(data), 255):
            part = data[at:at + 255]
            f.write(bytes([len(part)]) + part)
        f.write(b"\x00\x3b")


def main():
    if len(sys.argv) not in (2, 3):
        sys.exit(__doc__)
    side = int(sys.argv[2]) if len(sys.argv) == 3 else 12000
    os.makedirs(sys.argv[1], exist_ok=True)
    tga(os.path.join(sys.argv[1], "big.tga"), side)
    gif(os.path.join(sys.argv[1], "big.gif"), side)


if __name__ == "__main__":
    main()
