#!/usr/bin/env python3
"""Multi-frame DICOM files for copy measurements: FRAMES frames of 8 x 8 grey, RLE (with or without a
basic offset table) or native, after ELEMENTS private elements (the copy of each frame costs the same).
usage: dicomframes.py OUT FRAMES [rle|rle-table|native] [ELEMENTS]"""
import struct, sys

def element(group, elem, vr, value):
    if len(value) % 2:
        value += b"\0" if vr == b"UI" else b" "
    head = struct.pack("<HH", group, elem) + vr
    if vr in (b"OB", b"OW", b"SQ", b"UN", b"UT"):
        return head + b"\0\0" + struct.pack("<I", len(value)) + value
    return head + struct.pack("<H", len(value)) + value

def item(data):
    return struct.pack("<HHI", 0xFFFE, 0xE000, len(data)) + data

def main():
    out, frames = sys.argv[1], int(sys.argv[2])
    kind = sys.argv[3] if len(sys.argv) > 3 else "rle"
    elements = int(sys.argv[4]) if len(sys.argv) > 4 else 0
    ts = b"1.2.840.10008.1.2.1" if kind == "native" else b"1.2.840.10008.1.2.5"
    meta = element(2, 0x10, b"UI", ts)
    data = bytearray(bytes(128) + b"DICM" + element(2, 0, b"UL", struct.pack("<I", len(meta))) + meta)
    data += element(8, 0x16, b"UI", b"1.2.840.10008.5.1.4.1.1.7")
    for i in range(elements):
        data += element(0x0009, 0x1010, b"LO", b"PRIVATE")
    data += element(0x28, 2, b"US", struct.pack("<H", 1)) + element(0x28, 4, b"CS", b"MONOCHROME2")
    data += element(0x28, 8, b"IS", str(frames).encode())
    for e, v in ((0x10, 8), (0x11, 8), (0x100, 8), (0x101, 8), (0x103, 0)):
        data += element(0x28, e, b"US", struct.pack("<H", v))
    grey = [(16 + 7 * i) % 240 for i in range(frames)]
    if kind == "native":
        data += element(0x7FE0, 0x10, b"OB", b"".join(bytes([g]) * 64 for g in grey))
    else:
        fragments = [item(struct.pack("<16I", 1, 64, *([0] * 14)) + bytes([0xC1, g])) for g in grey]
        offsets, at = [], 0
        for f in fragments:
            offsets.append(at)
            at += len(f)
        table = struct.pack("<%dI" % frames, *offsets) if kind == "rle-table" else b""
        data += struct.pack("<HH", 0x7FE0, 0x10) + b"OB\0\0" + struct.pack("<I", 0xFFFFFFFF)
        data += item(table) + b"".join(fragments) + struct.pack("<HHI", 0xFFFE, 0xE0DD, 0)
    open(out, "wb").write(data)

main()
