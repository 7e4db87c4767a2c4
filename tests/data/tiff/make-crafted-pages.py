#!/usr/bin/env python3
"""Writes crafted multi-page TIFF files, to measure what a scaled copy of all their pages costs.

    make-crafted-pages.py OUTDIR [PAGES [SHARED_PAGES]]

  many-pages.tif         PAGES (16,000 by default) uncompressed 8-bit grey pages of 1 x 1 pixel
                         (the first of 2 x 2, so that a copy to fit 1 x 1 scales it), each
                         directory followed by its pixels (about 116 bytes a page)
  shared-blob-pages.tif  SHARED_PAGES (200 by default) grey pages of 4096 x 4096 in 256 deflate
                         strips of 16 rows; every strip of every page points at one 84-byte blob
                         (64 KB of zeros), through one strip offset and one byte count list that all
                         directories share (about 25 KB)

  shared-list-pages.tif  300 grey pages of 1 x 1 pixel (the first of 2 x 2) whose strip offset and byte
                         count lists are one shared pair of a million entries each (8 MB), all at the
                         first page's pixels

A copy whose cost grows with the file handles the first in a few seconds and refuses the second:
its pages claim 3.2 GB of pixels that 84 bytes of the file would have to hold. The third's pages
would each read and sort the lists again: its copy is refused after a few.
"""
import os
import struct
import sys
import zlib


def directory(entries, next_at):
    """A little-endian directory of ENTRIES (tag, type, count, 4 value bytes), sorted, and its link."""
    out = struct.pack("<H", len(entries))
    for tag, typ, n, value in sorted(entries):
        out += struct.pack("<HHI", tag, typ, n) + value.ljust(4, b"\x00")
    return out + struct.pack("<I", next_at)


def short(tag, v):
    return (tag, 3, 1, struct.pack("<H", v))


def long(tag, v):
    return (tag, 4, 1, struct.pack("<I", v))


def many_pages(pages):
    """PAGES pages of 1 x 1 (the first 2 x 2): directory, its pixels, the next directory."""
    data = bytearray(b"II*\x00" + struct.pack("<I", 8))
    for i in range(pages):
        side = 2 if i == 0 else 1
        ifd_at = len(data)
        ifd_size = 2 + 12 * 9 + 4
        pixels = bytes([(i + k) % 251 for k in range(side * side)])
        pixels += b"\x00" * (len(pixels) % 2)
        next_at = ifd_at + ifd_size + len(pixels) if i + 1 < pages else 0
        entries = [short(256, side), short(257, side), short(258, 8), short(259, 1), short(262, 1),
                   long(273, ifd_at + ifd_size), short(277, 1), long(278, side), long(279, side * side)]
        data += directory(entries, next_at) + pixels
    return bytes(data)


def shared_blob_pages(pages, side=4096, rows=16):
    """PAGES pages of SIDE x SIDE whose strips of ROWS rows all read the same deflate blob."""
    blob = zlib.compress(bytes(side * rows), 9)
    strips = side // rows
    data = bytearray(b"II*\x00\x00\x00\x00\x00")
    blob_at = len(data)
    data += blob
    if len(data) % 2:
        data += b"\x00"
    offsets_at = len(data)
    data += struct.pack("<%dI" % strips, *([blob_at] * strips))
    counts_at = len(data)
    data += struct.pack("<%dI" % strips, *([len(blob)] * strips))
    struct.pack_into("<I", data, 4, len(data))
    for i in range(pages):
        entries = [long(256, side), long(257, side), short(258, 8), short(259, 8), short(262, 1),
                   (273, 4, strips, struct.pack("<I", offsets_at)), short(277, 1), long(278, rows),
                   (279, 4, strips, struct.pack("<I", counts_at))]
        size = 2 + 12 * len(entries) + 4
        next_at = len(data) + size if i + 1 < pages else 0
        data += directory(entries, next_at)
    return bytes(data)


def shared_list_pages(pages=300, entries=1 << 20):
    """PAGES pages of one pixel sharing one strip offset list and one byte count list of ENTRIES."""
    data = bytearray(b"II*\x00\x00\x00\x00\x00\x07\x50\x90\xe0")  # the pixels at 8
    offsets_at = len(data)
    data += struct.pack("<I", 8) * entries
    counts_at = len(data)
    data += struct.pack("<I", 4) * entries
    struct.pack_into("<I", data, 4, len(data))
    for i in range(pages):
        side = 2 if i == 0 else 1
        entries_ = [short(256, side), short(257, side), short(258, 8), short(259, 1), short(262, 1),
                    (273, 4, entries, struct.pack("<I", offsets_at)), short(277, 1), long(278, side),
                    (279, 4, entries, struct.pack("<I", counts_at))]
        size = 2 + 12 * len(entries_) + 4
        next_at = len(data) + size if i + 1 < pages else 0
        data += directory(entries_, next_at)
    return bytes(data)


def main():
    if len(sys.argv) not in (2, 3, 4):
        sys.exit(__doc__)
    out = sys.argv[1]
    pages = int(sys.argv[2]) if len(sys.argv) >= 3 else 16000
    shared = int(sys.argv[3]) if len(sys.argv) == 4 else 200
    os.makedirs(out, exist_ok=True)
    files = {"many-pages.tif": many_pages(pages), "shared-blob-pages.tif": shared_blob_pages(shared),
             "shared-list-pages.tif": shared_list_pages()}
    for name, data in files.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)
        print("%s: %d bytes" % (name, len(data)))


if __name__ == "__main__":
    main()
