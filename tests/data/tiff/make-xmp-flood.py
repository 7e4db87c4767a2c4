#!/usr/bin/env python3
"""Writes a 1 x 1 grey TIFF whose XMP (tag 700) holds COUNT empty elements outside every description:
four bytes each, a node each for a parser that builds the whole document. 16000000 gives the 64 MB
packet that cost gigabytes before the markup bound. Usage: make-xmp-flood.py OUT.tif COUNT"""
import struct
import sys


def main():
    out, count = sys.argv[1], int(sys.argv[2])
    xmp = (b"<x:xmpmeta xmlns:x='adobe:ns:meta/'>"
           b"<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
           + b"<a/>" * count
           + b"<rdf:Description rdf:about=''/></rdf:RDF></x:xmpmeta>")
    # little-endian: header, one directory, the pixel (padded to two bytes), the packet
    entries = [(256, 3, 1, 1), (257, 3, 1, 1), (258, 3, 1, 8), (259, 3, 1, 1), (262, 3, 1, 1), (273, 4, 1, None),
               (277, 3, 1, 1), (278, 3, 1, 1), (279, 4, 1, 1), (700, 1, len(xmp), None)]
    pixel_at = 8 + 2 + 12 * len(entries) + 4
    data = bytearray(b"II*\0" + struct.pack("<I", 8) + struct.pack("<H", len(entries)))
    for tag, kind, n, value in entries:
        if tag == 273:
            value = pixel_at
        if tag == 700:
            value = pixel_at + 2
        data += struct.pack("<HHIHH", tag, kind, n, value, 0) if kind == 3 else struct.pack("<HHII", tag, kind, n, value)
    data += struct.pack("<I", 0) + b"\x80\0" + xmp
    with open(out, "wb") as f:
        f.write(data)


if __name__ == "__main__":
    main()
