#!/usr/bin/env python3
"""Writes crafted TIFF pages whose blocks share bytes, to measure what reading them costs.

    make-crafted-blocks.py OUTDIR [TILES]

Every file is one 8-bit grey page of 16 x 16 tiles (TILES of them, 65,536 by default: a 4096 x 4096
page), all pointing at the same bytes:

  shared-blob-tiles.tif     deflate tiles, byte count 0 ("to the end"), one 1 MB blob (a 1.5 MB file)
  jpeg-tables-dqt-1m.tif    JPEG tiles whose JPEGTables hold 1 MB of quantization tables
  jpeg-tables-dqt-100k.tif  the same with 100 KB of them
  jpeg-tile-dqt-1m.tif      JPEG tiles each of whose streams holds the 1 MB of tables itself
  jpeg-tables-app1-4m.tif   JPEG tiles whose JPEGTables hold 4 MB of APP1 segments

The JPEG tile is made by cjpeg (a flat grey 16 x 16 picture) and split into its tables and its
frame. A reader that charges what a page's blocks read and parse against one budget refuses each
of these within a fraction of a second; one that reads and parses the shared bytes once per tile
spends minutes.
"""
import os
import struct
import subprocess
import sys
import zlib

TILE = 16


def segments(jpeg):
    """The marker segments of a JPEG up to its scan: (marker, whole segment bytes), then the rest."""
    out, at = [], 2
    while at < len(jpeg):
        marker = jpeg[at + 1]
        length = struct.unpack(">H", jpeg[at + 2:at + 4])[0]
        out.append((marker, jpeg[at:at + 2 + length]))
        if marker == 0xDA:
            return out, jpeg[at + 2 + length:]
        at += 2 + length
    raise ValueError("no scan")


def grey_tile():
    """A baseline 16 x 16 grey JPEG: (its DQT and DHT segments, its frame from SOF to EOI)."""
    pgm = b"P5\n16 16\n255\n" + bytes([140]) * (TILE * TILE)
    jpeg = subprocess.run(["cjpeg", "-grayscale", "-baseline", "-quality", "90"], input=pgm,
                          capture_output=True, check=True).stdout
    segs, scan_data = segments(jpeg)
    tables = b"".join(s for m, s in segs if m in (0xDB, 0xC4))
    frame = b"".join(s for m, s in segs if m in (0xC0, 0xDA)) + scan_data
    return tables, frame


def filler_dqt(size):
    """About SIZE bytes of DQT segments, each full of 8-bit tables numbered 0 (all ones)."""
    table = b"\x00" + b"\x01" * 64
    per_segment = (65535 - 2) // len(table)
    out = b""
    while len(out) < size:
        n = min(per_segment, max(1, (size - len(out)) // len(table)))
        out += b"\xff\xdb" + struct.pack(">H", 2 + n * len(table)) + table * n
    return out


def filler_app1(size):
    """About SIZE bytes of APP1 segments of zero bytes."""
    out = b""
    while len(out) < size:
        out += b"\xff\xe1" + struct.pack(">H", 65535) + bytes(65533)
    return out


def tiff(width, height, compression, blob, tiles, count, jpeg_tables=b""):
    """A little-endian TIFF of one grey page of TILE x TILE tiles, every tile at BLOB with COUNT."""
    entries = []  # (tag, type, count, value bytes)

    def short(tag, v):
        entries.append((tag, 3, 1, struct.pack("<H", v)))

    def long(tag, v):
        entries.append((tag, 4, 1, struct.pack("<I", v)))

    data = bytearray(b"II*\x00\x00\x00\x00\x00")
    blob_at = len(data)
    data += blob
    if len(data) % 2:
        data += b"\x00"
    tables_at = len(data)
    data += jpeg_tables
    if len(data) % 2:
        data += b"\x00"
    offsets_at = len(data)
    data += struct.pack("<%dI" % tiles, *([blob_at] * tiles))
    counts_at = len(data)
    data += struct.pack("<%dI" % tiles, *([count] * tiles))

    long(256, width)
    long(257, height)
    short(258, 8)
    short(259, compression)
    short(262, 1)
    short(277, 1)
    long(322, TILE)
    long(323, TILE)
    entries.append((324, 4, tiles, struct.pack("<I", offsets_at)))
    entries.append((325, 4, tiles, struct.pack("<I", counts_at)))
    if jpeg_tables:
        entries.append((347, 7, len(jpeg_tables), struct.pack("<I", tables_at)))
    entries.sort()

    ifd_at = len(data)
    struct.pack_into("<I", data, 4, ifd_at)
    data += struct.pack("<H", len(entries))
    for tag, typ, n, value in entries:
        data += struct.pack("<HHI", tag, typ, n) + value.ljust(4, b"\x00")
    data += struct.pack("<I", 0)
    return bytes(data)


def main():
    if len(sys.argv) not in (2, 3):
        sys.exit(__doc__)
    out = sys.argv[1]
    tiles = int(sys.argv[2]) if len(sys.argv) == 3 else 65536
    across = 1
    while across * across < tiles:
        across *= 2
    width = across * TILE
    height = (tiles + across - 1) // across * TILE
    os.makedirs(out, exist_ok=True)

    # Deflate data that codes far more than a tile: each tile decodes its rows from the start.
    blob = zlib.compress(os.urandom(1024 * 1024), 0)
    tables, frame = grey_tile()
    soi, eoi = b"\xff\xd8", b"\xff\xd9"
    files = {
        "shared-blob-tiles.tif": tiff(width, height, 8, blob, tiles, 0),
        "jpeg-tables-dqt-1m.tif": tiff(width, height, 7, soi + frame, tiles, len(frame) + 2,
                                       soi + filler_dqt(1 << 20) + tables + eoi),
        "jpeg-tables-dqt-100k.tif": tiff(width, height, 7, soi + frame, tiles, len(frame) + 2,
                                         soi + filler_dqt(100 << 10) + tables + eoi),
        "jpeg-tile-dqt-1m.tif": tiff(width, height, 7, soi + filler_dqt(1 << 20) + tables + frame, tiles,
                                     len(filler_dqt(1 << 20) + tables + frame) + 2),
        "jpeg-tables-app1-4m.tif": tiff(width, height, 7, soi + frame, tiles, len(frame) + 2,
                                        soi + filler_app1(4 << 20) + tables + eoi),
    }
    for name, data in files.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)
        print("%s: %d bytes" % (name, len(data)))


if __name__ == "__main__":
    main()
