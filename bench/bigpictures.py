#!/usr/bin/env python3
"""Writes large plain pictures whose decode takes seconds, for measuring how soon the program ends
when it is asked to quit during one (SIGTERM while the viewer decodes).

  bigpictures.py OUT_DIR [SIDE]

SIDE, when given, is the side of every picture; else each has its own.
OUT_DIR/big.tga  SIDE x SIDE (default 12,000), 24-bit, uncompressed (3 x SIDE^2 bytes)
OUT_DIR/big.gif  SIDE x SIDE (default 12,000) of one colour: a few kilobytes of LZW codes, each code's
                 string one longer than the last until the code table is full, then the longest one
                 repeated
OUT_DIR/big.bmp  SIDE x SIDE (default 16,384), RLE8: every row runs of 16 pixels in turn of two
                 colours, ended by an end-of-line code
OUT_DIR/big.dcm  SIDE x SIDE (default 16,384), 16-bit grey, lossless JPEG (process 14, first-order
                 prediction) in one encapsulated frame: one Huffman code of one bit, "no
                 difference", so the coded data are SIDE^2 / 8 zero bytes
OUT_DIR/big-rle.dcm  SIDE x SIDE (default 16,000), 16-bit grey, RLE in one encapsulated frame: each row's
                 high bytes one run, its low bytes runs of 16 pixels (about SIDE^2 / 8 bytes)
OUT_DIR/big8.dcm SIDE x SIDE (default 16,000), 8-bit grey, uncompressed (SIDE^2 bytes of pixel data):
                 a picture whose copy (glimmerbench copyresize) must not carry its old pixels
OUT_DIR/big.j2k  SIDE x SIDE (default 9,000), 8-bit grey, one tile, reversible wavelet: a code stream
                 written by opj_compress (libopenjp2-tools; left out without it) from a pattern of
                 bands and noise
OUT_DIR/big.pcx  SIDE x SIDE (default 16,000), 8 bits of one plane, run-length coded: runs of 63
                 pixels of two palette colours in turn, then the 256-colour palette
OUT_DIR/big.pgm  SIDE x SIDE (default 16,000), binary 8-bit grey (P5): bands of 64 grey levels
"""
import os
import random
import shutil
import subprocess
import sys
import struct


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


def bmp(path, side):
    row = bytes([16, 1, 16, 2]) * (side // 32) + (bytes([side % 32, 1]) if side % 32 else b"") + b"\0\0"
    palette = bytes([200, 60, 30, 0, 30, 200, 60, 0]) + bytes(4 * 254)
    offset = 14 + 40 + len(palette)
    size = len(row) * side + 2
    with open(path, "wb") as f:
        f.write(b"BM" + struct.pack("<IHHI", offset + size, 0, 0, offset))
        f.write(struct.pack("<IiiHHIIiiII", 40, side, side, 1, 8, 1, size, 2835, 2835, 256, 0))
        f.write(palette)
        for _ in range(side):
            f.write(row)
        f.write(b"\0\1")


def dicom_element(group, element, vr, value):
    value += b"\0" * (len(value) % 2)
    if vr in (b"OB", b"OW"):
        return struct.pack("<HH", group, element) + vr + struct.pack("<HI", 0, len(value)) + value
    return struct.pack("<HH", group, element) + vr + struct.pack("<H", len(value)) + value


def dcm(path, side):
    frame = bytes([0xFF, 0xD8, 0xFF, 0xC3]) + struct.pack(">HBHHB", 11, 16, side, side, 1) + bytes([1, 0x11, 0])
    frame += bytes([0xFF, 0xC4]) + struct.pack(">H", 20) + bytes([0x00, 1]) + bytes(15) + bytes([0])
    frame += bytes([0xFF, 0xDA]) + struct.pack(">HB", 8, 1) + bytes([1, 0, 1, 0, 0])
    frame += bytes((side * side + 7) // 8) + bytes([0xFF, 0xD9])
    with open(path, "wb") as f:
        f.write(bytes(128) + b"DICM")
        f.write(dicom_element(2, 0x10, b"UI", b"1.2.840.10008.1.2.4.70"))
        us = lambda e, v: dicom_element(0x28, e, b"US", struct.pack("<H", v))
        f.write(us(2, 1) + dicom_element(0x28, 4, b"CS", b"MONOCHROME2") + us(0x10, side) + us(0x11, side))
        f.write(us(0x100, 16) + us(0x101, 16) + us(0x102, 15) + us(0x103, 0))
        f.write(struct.pack("<HH", 0x7FE0, 0x10) + b"OB" + struct.pack("<HI", 0, 0xFFFFFFFF))
        f.write(struct.pack("<HHI", 0xFFFE, 0xE000, 0))
        f.write(struct.pack("<HHI", 0xFFFE, 0xE000, len(frame) + len(frame) % 2) + frame + b"\0" * (len(frame) % 2))
        f.write(struct.pack("<HHI", 0xFFFE, 0xE0DD, 0))


def dicom_head(f, syntax, side, bits):
    f.write(bytes(128) + b"DICM")
    f.write(dicom_element(2, 0x10, b"UI", syntax))
    us = lambda e, v: dicom_element(0x28, e, b"US", struct.pack("<H", v))
    f.write(dicom_element(8, 0x16, b"UI", b"1.2.840.10008.5.1.4.1.1.7"))
    f.write(us(2, 1) + dicom_element(0x28, 4, b"CS", b"MONOCHROME2") + us(0x10, side) + us(0x11, side))
    f.write(us(0x100, bits) + us(0x101, bits) + us(0x102, bits - 1) + us(0x103, 0))


def rle_dcm(path, side):
    def runs(value_of, count):  # PackBits repeat runs of at most 128 of each value
        out = bytearray()
        for start in range(0, count, 16):
            n = min(16, count - start)
            out += bytes([257 - n, value_of(start)])
        return bytes(out)
    high = [bytes([129, y // 64 & 255]) * (side // 128) + (bytes([257 - side % 128, y // 64 & 255]) if side % 128 else b"")
            for y in range(256 * 64)]
    low = runs(lambda x: x // 16 * 7 & 255, side)
    segments = [b"".join(high[y % len(high)] for y in range(side)), low * side]
    header = struct.pack("<I", 2) + struct.pack("<I", 64) + struct.pack("<I", 64 + len(segments[0])) + bytes(52)
    frame_length = 64 + len(segments[0]) + len(segments[1])
    with open(path, "wb") as f:
        dicom_head(f, b"1.2.840.10008.1.2.5", side, 16)
        f.write(struct.pack("<HH", 0x7FE0, 0x10) + b"OB" + struct.pack("<HI", 0, 0xFFFFFFFF))
        f.write(struct.pack("<HHI", 0xFFFE, 0xE000, 0))
        f.write(struct.pack("<HHI", 0xFFFE, 0xE000, frame_length + frame_length % 2))
        f.write(header + segments[0] + segments[1] + b"\0" * (frame_length % 2))
        f.write(struct.pack("<HHI", 0xFFFE, 0xE0DD, 0))


def native_dcm(path, side):
    with open(path, "wb") as f:
        dicom_head(f, b"1.2.840.10008.1.2.1", side, 8)
        f.write(struct.pack("<HH", 0x7FE0, 0x10) + b"OB" + struct.pack("<HI", 0, side * side + side * side % 2))
        row = bytes((x // 8 + x // 64) & 255 for x in range(side))
        for y in range(side):
            f.write(row[y % 256:] + row[:y % 256])
        f.write(b"\0" * (side * side % 2))


def j2k(path, side):
    if shutil.which("opj_compress") is None:
        print("opj_compress missing (libopenjp2-tools): no big.j2k", file=sys.stderr)
        return
    pgm = os.path.join(os.path.dirname(path), "big-j2k-source.pgm")  # the tool reads the first dot
    noise = random.Random(7).randbytes(side + 4096)
    with open(pgm, "wb") as f:
        f.write(b"P5\n%d %d\n255\n" % (side, side))
        for y in range(side):
            start = (y * 7) % 4096
            f.write(bytes((b >> 2) + ((x + y) >> 6) % 64 for x, b in enumerate(noise[start:start + side])))
    try:
        subprocess.run(["opj_compress", "-i", pgm, "-o", path], check=True, stdout=subprocess.DEVNULL)
    finally:
        os.remove(pgm)


def pcx(path, side):
    header = bytearray(128)
    header[0:4] = bytes([10, 5, 1, 8])
    struct.pack_into("<HHHHHH", header, 4, 0, 0, side - 1, side - 1, 300, 300)
    struct.pack_into("<BBHH", header, 64, 0, 1, side + side % 2, 1)
    line_bytes = side + side % 2  # lines are an even number of bytes
    runs = bytearray()
    left, colour = line_bytes, 1
    while left:
        n = min(63, left)
        runs += bytes([0xC0 | n, colour])
        left -= n
        colour ^= 3
    with open(path, "wb") as f:
        f.write(header)
        rows = bytes(runs) * 100
        for _ in range(side // 100):
            f.write(rows)
        f.write(bytes(runs) * (side % 100))
        f.write(b"\x0c" + bytes([0, 0, 0, 200, 60, 30, 30, 60, 200]) + bytes(3 * 253))


def pgm(path, side):
    row = bytes((x >> 6) % 256 for x in range(side))
    with open(path, "wb") as f:
        f.write(b"P5\n%d %d\n255\n" % (side, side))
        rows = row * 100
        for _ in range(side // 100):
            f.write(rows)
        f.write(row * (side % 100))


def main():
    if len(sys.argv) not in (2, 3):
        sys.exit(__doc__)
    side = int(sys.argv[2]) if len(sys.argv) == 3 else None
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    tga(os.path.join(out, "big.tga"), side or 12000)
    gif(os.path.join(out, "big.gif"), side or 12000)
    bmp(os.path.join(out, "big.bmp"), side or 16384)
    dcm(os.path.join(out, "big.dcm"), side or 16384)
    rle_dcm(os.path.join(out, "big-rle.dcm"), side or 16000)
    native_dcm(os.path.join(out, "big8.dcm"), side or 16000)
    j2k(os.path.join(out, "big.j2k"), side or 9000)
    pcx(os.path.join(out, "big.pcx"), side or 16000)
    pgm(os.path.join(out, "big.pgm"), side or 16000)


if __name__ == "__main__":
    main()
