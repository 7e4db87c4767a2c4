#!/usr/bin/env python3
"""Writes the crafted progressive JPEGs whose scans repeat over a large frame, for measuring how
long a decode of them takes (they are not test fixtures: tests build small ones themselves).

  make-scan-floods.py OUT_DIR [SIDE [SCANS]]

OUT_DIR/refine.jpg     grey SIDE x SIDE, Huffman coded; its last refinement scan (AC 1-63) repeated
                       until the file holds SCANS scans
OUT_DIR/arith.jpg      the same, arithmetic coded (a few kilobytes)
OUT_DIR/tiles.tif      a grey SIDE x SIDE TIFF page of 512 x 512 JPEG tiles (compression 7) that all
                       point at one 512 x 512 datastream of SCANS scans

Needs cjpeg (libjpeg-turbo-progs). The pixels are blank, so every scan after the first ones is a
run of end-of-band codes: a few hundred bytes that make the decoder visit every block again.
"""
import os
import struct
import subprocess
import sys


def blank_jpeg(side_w, side_h, arithmetic):
    args = ["cjpeg", "-grayscale", "-progressive"] + (["-arithmetic"] if arithmetic else [])
    proc = subprocess.Popen(args, stdin=subprocess.PIPE, stdout=subprocess.PIPE)
    header = b"P5\n%d %d\n255\n" % (side_w, side_h)
    row = bytes(side_w)

    def feed():
        proc.stdin.write(header)
        chunk = row * max(1, (1 << 22) // side_w)
        rows_per_chunk = len(chunk) // side_w
        left = side_h
        while left > 0:
            n = min(left, rows_per_chunk)
            proc.stdin.write(chunk[: n * side_w])
            left -= n
        proc.stdin.close()

    import threading
    t = threading.Thread(target=feed)
    t.start()
    out = proc.stdout.read()
    t.join()
    if proc.wait() != 0:
        raise SystemExit("cjpeg failed")
    return out


def scans(jpeg):
    """(start, end) of every start-of-scan segment and its entropy-coded data."""
    found = []
    at = 2
    while at + 4 <= len(jpeg) and jpeg[at] == 0xFF and jpeg[at + 1] != 0xD9:
        end = at + 2 + struct.unpack(">H", jpeg[at + 2:at + 4])[0]
        if jpeg[at + 1] == 0xDA:
            while end + 1 < len(jpeg) and not (
                jpeg[end] == 0xFF and jpeg[end + 1] != 0 and not 0xD0 <= jpeg[end + 1] <= 0xD7
            ):
                end += 1
            found.append((at, end))
        at = end
    return found


def flood(jpeg, total):
    """The last scan repeated until the datastream holds total scans."""
    found = scans(jpeg)
    at, end = found[-1]
    return jpeg[:end] + jpeg[at:end] * (total - len(found)) + jpeg[end:]


def tiled_tiff(side, tile, jpeg):
    """A little-endian grey TIFF whose every tile is the one datastream jpeg."""
    across = (side + tile - 1) // tile
    count = across * across
    entries = []

    def entry(tag, typ, values):
        entries.append((tag, typ, values))

    data_at = 8
    blob = jpeg
    offsets_at = data_at + len(blob)
    counts_at = offsets_at + 4 * count
    ifd_at = counts_at + 4 * count
    entry(256, 4, [side])
    entry(257, 4, [side])
    entry(258, 3, [8])
    entry(259, 3, [7])
    entry(262, 3, [1])
    entry(277, 3, [1])
    entry(322, 4, [tile])
    entry(323, 4, [tile])
    entry(324, 4, None)  # offsets, written below
    entry(325, 4, None)
    out = bytearray(b"II*\x00" + struct.pack("<I", ifd_at))
    out += blob
    out += struct.pack("<%dI" % count, *([data_at] * count))
    out += struct.pack("<%dI" % count, *([len(blob)] * count))
    out += struct.pack("<H", len(entries))
    for tag, typ, values in entries:
        if tag == 324:
            out += struct.pack("<HHII", tag, typ, count, offsets_at)
        elif tag == 325:
            out += struct.pack("<HHII", tag, typ, count, counts_at)
        elif typ == 3:
            out += struct.pack("<HHIHH", tag, typ, 1, values[0], 0)
        else:
            out += struct.pack("<HHII", tag, typ, 1, values[0])
    out += struct.pack("<I", 0)
    return bytes(out)


def main():
    out_dir = sys.argv[1]
    side = int(sys.argv[2]) if len(sys.argv) > 2 else 16384
    total = int(sys.argv[3]) if len(sys.argv) > 3 else 500
    os.makedirs(out_dir, exist_ok=True)
    for name, arithmetic in (("refine.jpg", False), ("arith.jpg", True)):
        with open(os.path.join(out_dir, name), "wb") as f:
            f.write(flood(blank_jpeg(side, side, arithmetic), total))
    with open(os.path.join(out_dir, "tiles.tif"), "wb") as f:
        f.write(tiled_tiff(side, 512, flood(blank_jpeg(512, 512, False), total)))


if __name__ == "__main__":
    main()
