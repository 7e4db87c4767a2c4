#!/usr/bin/env python3
"""Writes a Photoshop document of 1 x 1 pixel with one layer of SIDE x SIDE pixels that has nothing
but a transparency channel, run-length packed (about 32 MB at the default side of 46,000).

    make-transparency-layer.py OUT.psd [SIDE]

A load takes the layer's transparency for the picture's alpha: only the part of the layer inside
the document shows. A reader that decodes the whole layer makes a picture of SIDE x SIDE pixels
(2 GB at the default side) for that one pixel.
"""
import struct
import sys


def packed_row(width, value):
    """A row of WIDTH bytes of VALUE, as PackBits runs of at most 128."""
    out = bytearray()
    while width > 0:
        n = min(width, 128)
        out += bytes([257 - n, value])
        width -= n
    return bytes(out)


def main():
    if len(sys.argv) not in (2, 3):
        sys.exit(__doc__)
    side = int(sys.argv[2]) if len(sys.argv) == 3 else 46000
    row = packed_row(side, 0x80)
    channel = struct.pack(">H", 1) + struct.pack(">H", len(row)) * side + row * side

    record = struct.pack(">iiii", 0, 0, side, side)  # top, left, bottom, right
    record += struct.pack(">Hhi", 1, -1, len(channel))  # one channel: transparency
    record += b"8BIMnorm" + bytes([255, 0, 0, 0])
    record += struct.pack(">I", 12) + struct.pack(">II", 0, 0) + bytes(4)  # no mask, no ranges, no name
    info = struct.pack(">h", 1) + record + channel
    section = struct.pack(">I", len(info)) + info + struct.pack(">I", 0)

    doc = b"8BPS" + struct.pack(">H", 1) + bytes(6) + struct.pack(">HIIHH", 3, 1, 1, 8, 3)
    doc += struct.pack(">I", 0) + struct.pack(">I", 0)  # colour-mode data, resources
    doc += struct.pack(">I", len(section)) + section
    doc += struct.pack(">H", 0) + bytes([10, 20, 30])  # the merged pixel, raw
    with open(sys.argv[1], "wb") as f:
        f.write(doc)
    print("%s: %d bytes" % (sys.argv[1], len(doc)))


if __name__ == "__main__":
    main()
