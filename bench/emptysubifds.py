#!/usr/bin/env python3
"""Writes a crafted TIFF for the metadata save's cost bounds: one 1 x 1 grey page whose SubIFDs tag
(330) points at COUNT directories without entries, each at its own place.

usage: emptysubifds.py COUNT OUT.tif [--packed]

By default each directory is a whole empty IFD (entry count 0 and a zero link, 6 bytes). --packed
lays them 2 bytes apart in one run of zeros, so that each reads the next one's bytes as its link.
A library save of the file (glimmerbench rate 3 OUT.tif) shows what the save spends per directory."""
import struct
import sys


def main():
    if len(sys.argv) not in (3, 4) or (len(sys.argv) == 4 and sys.argv[3] != "--packed"):
        sys.exit(__doc__)
    count = int(sys.argv[1])
    step = 2 if len(sys.argv) == 4 else 6
    entries = [(256, 3, 1, 1), (257, 3, 1, 1), (258, 3, 1, 8), (259, 3, 1, 1), (262, 3, 1, 1),
               (273, 4, 1, 0), (277, 3, 1, 1), (278, 4, 1, 1), (279, 4, 1, 1), (330, 13, count, 0)]
    ifd_size = 2 + 12 * len(entries) + 4
    pixel = 8 + ifd_size
    pointers = pixel + 2  # the pixel and a pad byte, so that the pointers start on a word
    directories = pointers + 4 * count
    out = bytearray(b"II*\x00" + struct.pack("<I", 8))
    out += struct.pack("<H", len(entries))
    for tag, kind, n, value in entries:
        if tag == 273:
            value = pixel
        elif tag == 330:
            value = pointers
        field = struct.pack("<H", value) + b"\0\0" if kind == 3 else struct.pack("<I", value)
        out += struct.pack("<HHI", tag, kind, n) + field
    out += struct.pack("<I", 0)
    out += b"\x80\x00"
    out += struct.pack("<%dI" % count, *(directories + step * k for k in range(count)))
    out += bytes(step * count + 6)
    with open(sys.argv[2], "wb") as f:
        f.write(out)


if __name__ == "__main__":
    main()
