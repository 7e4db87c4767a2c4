#!/usr/bin/env python3
"""Writes a 1 x 1 PNG whose picture follows COUNT text chunks of a one-byte key and no value
(4.2 million by default: 59 MB).

    make-text-flood.py OUT.png [COUNT]

Each chunk is 14 bytes. A reader that reads every chunk's header, data and checksum straight from
the file spends several system calls per chunk.
"""
import struct
import sys
import zlib


def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def main():
    if len(sys.argv) not in (2, 3):
        sys.exit(__doc__)
    count = int(sys.argv[2]) if len(sys.argv) == 3 else 4200000
    text = chunk(b"tEXt", b"k\x00")
    with open(sys.argv[1], "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 1, 1, 8, 0, 0, 0, 0)))
        for _ in range(count // 100000):
            f.write(text * 100000)
        f.write(text * (count % 100000))
        f.write(chunk(b"IDAT", zlib.compress(b"\x00\x80")) + chunk(b"IEND", b""))
    print("%s: %d text chunks" % (sys.argv[1], count))


if __name__ == "__main__":
    main()
