#!/usr/bin/env python3
"""Writes a SIDE x SIDE grey TIFF (1 x 1 by default) whose XMP (tag 700) holds COUNT crafted nodes.

    make-xmp-flood.py OUT.tif COUNT [FORM [SIDE]]

FORM says what each of the COUNT pieces is:
  outside   an empty element outside every description, <a/> (the default): four bytes, a node each
            for a parser that builds the whole document; 16000000 gives the 64 MB packet that cost
            gigabytes before the markup bound
  text      the same element followed by a one-letter text node, <a/>x: two nodes each
  property  an empty property inside the description, <p:a/>: an item of the packet's model each
A side above 1 gives a picture that a resize to 1 pixel scales, for measuring a scaled copy
(in place: the copy command's resize run over the file)."""
import struct
import sys

PIECES = {"outside": b"<a/>", "text": b"<a/>x", "property": b"<p:a/>"}


def main():
    if len(sys.argv) not in (3, 4, 5) or (len(sys.argv) > 3 and sys.argv[3] not in PIECES):
        sys.exit(__doc__)
    out, count = sys.argv[1], int(sys.argv[2])
    form = sys.argv[3] if len(sys.argv) > 3 else "outside"
    side = int(sys.argv[4]) if len(sys.argv) > 4 else 1
    inside = PIECES[form] * count if form == "property" else b""
    outside = PIECES[form] * count if form != "property" else b""
    xmp = (b"<x:xmpmeta xmlns:x='adobe:ns:meta/'>"
           b"<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
           + outside
           + b"<rdf:Description rdf:about='' xmlns:p='http://example.org/p/' p:kept='1'>" + inside
           + b"</rdf:Description></rdf:RDF></x:xmpmeta>")
    pixels = b"\x80" * (side * side)
    pixels += b"\0" * (len(pixels) % 2)
    # little-endian: header, one directory, the pixels (padded to two bytes), the packet
    entries = [(256, 3, 1, side), (257, 3, 1, side), (258, 3, 1, 8), (259, 3, 1, 1), (262, 3, 1, 1),
               (273, 4, 1, None), (277, 3, 1, 1), (278, 3, 1, side), (279, 4, 1, side * side),
               (700, 1, len(xmp), None)]
    pixel_at = 8 + 2 + 12 * len(entries) + 4
    data = bytearray(b"II*\0" + struct.pack("<I", 8) + struct.pack("<H", len(entries)))
    for tag, kind, n, value in entries:
        if tag == 273:
            value = pixel_at
        if tag == 700:
            value = pixel_at + len(pixels)
        data += struct.pack("<HHIHH", tag, kind, n, value, 0) if kind == 3 else struct.pack("<HHII", tag, kind, n, value)
    data += struct.pack("<I", 0) + pixels + xmp
    with open(out, "wb") as f:
        f.write(data)


if __name__ == "__main__":
    main()
