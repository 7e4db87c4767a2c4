#!/usr/bin/env python3
"""Writes a crafted TIFF for the metadata save's cost: one 1 x 1 grey page whose directory holds
COUNT private SHORT tags besides its own, every entry in falling tag order (or rising with --rising).

usage: fallingtags.py COUNT OUT.tif [--rising]

COUNT is at most 65,000 (the private tags are numbered from 65,535 down, passing over the numbers
of the Exif, GPS and interoperability pointers, which a save drops for leading nowhere). A library save of the file
(glimmerbench rate 3 OUT.tif) shows what the save spends per tag; a save whose cost grows with the
directory takes the falling order about as long as the rising one."""
import struct
import sys


def main():
    if len(sys.argv) not in (3, 4) or (len(sys.argv) == 4 and sys.argv[3] != "--rising"):
        sys.exit(__doc__)
    count = int(sys.argv[1])
    if not 0 <= count <= 65000:
        sys.exit(__doc__)
    page = [(256, 3, 1, 1), (257, 3, 1, 1), (258, 3, 1, 8), (259, 3, 1, 1), (262, 3, 1, 1),
            (273, 4, 1, 0), (277, 3, 1, 1), (278, 4, 1, 1), (279, 4, 1, 1)]
    pointers = {34665, 34853, 40965}
    numbers = [n for n in range(65535, 0, -1) if n not in pointers][:count]
    private = [(n, 3, 1, k) for k, n in enumerate(numbers)]
    entries = sorted(page + private, reverse=len(sys.argv) == 3)
    ifd_size = 2 + 12 * len(entries) + 4
    pixel = 8 + ifd_size
    out = bytearray(b"II*\x00" + struct.pack("<I", 8))
    out += struct.pack("<H", len(entries))
    for tag, kind, n, value in entries:
        if tag == 273:
            value = pixel
        field = struct.pack("<H", value) + b"\0\0" if kind == 3 else struct.pack("<I", value)
        out += struct.pack("<HHI", tag, kind, n) + field
    out += struct.pack("<I", 0)
    out += b"\x80\x00"
    with open(sys.argv[2], "wb") as f:
        f.write(out)


if __name__ == "__main__":
    main()
