#!/usr/bin/env python3
"""Writes a grey SIDE x SIDE JPEG (64 by default) whose XMP packet names an extended packet of
CHUNKS full extension segments (APP1 "http://ns.adobe.com/xmp/extension/", 65,458 bytes of the
packet each: 1000 give a 65 MB file), for measuring what a scaled copy of it costs.

    make-extended-xmp.py OUT.jpg CHUNKS [SIDE]

The extended packet is one dc:description of that length; the segments follow the main packet in
order. Needs cjpeg (libjpeg-turbo-progs).
"""
import hashlib
import struct
import subprocess
import sys

EXTENSION = b"http://ns.adobe.com/xmp/extension/\0"
CHUNK = 65535 - 2 - len(EXTENSION) - 32 - 8


def segment(marker, payload):
    return b"\xff" + bytes([marker]) + struct.pack(">H", len(payload) + 2) + payload


def main():
    if len(sys.argv) not in (3, 4):
        sys.exit(__doc__)
    out, chunks = sys.argv[1], int(sys.argv[2])
    side = int(sys.argv[3]) if len(sys.argv) > 3 else 64
    picture = subprocess.run(["cjpeg", "-grayscale"], input=b"P5\n%d %d\n255\n" % (side, side) + bytes(side * side),
                             stdout=subprocess.PIPE, check=True).stdout
    head = (b"<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
            b"<rdf:Description rdf:about='' xmlns:dc='http://purl.org/dc/elements/1.1/'><dc:description><rdf:Alt>"
            b"<rdf:li xml:lang='x-default'>")
    tail = b"</rdf:li></rdf:Alt></dc:description></rdf:Description></rdf:RDF></x:xmpmeta>"
    filler = max(chunks * CHUNK - len(head) - len(tail), 0)
    extended = head + b"harbour " * (filler // 8) + b"." * (filler % 8) + tail
    guid = hashlib.md5(extended).hexdigest().upper().encode()
    main_packet = (b"http://ns.adobe.com/xap/1.0/\0<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?>"
                   b"<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
                   b"<rdf:Description rdf:about='' xmlns:xmpNote='http://ns.adobe.com/xmp/note/' "
                   b"xmlns:tiff='http://ns.adobe.com/tiff/1.0/' xmpNote:HasExtendedXMP='" + guid + b"' "
                   b"tiff:ImageWidth='%d'/></rdf:RDF></x:xmpmeta><?xpacket end='w'?>" % side)
    # after the JFIF header
    at = 4 + struct.unpack(">H", picture[4:6])[0] if picture[2:4] == b"\xff\xe0" else 2
    with open(out, "wb") as f:
        f.write(picture[:at] + segment(0xE1, main_packet))
        for offset in range(0, len(extended), CHUNK):
            part = extended[offset:offset + CHUNK]
            f.write(segment(0xE1, EXTENSION + guid + struct.pack(">II", len(extended), offset) + part))
        f.write(picture[at:])


if __name__ == "__main__":
    main()
