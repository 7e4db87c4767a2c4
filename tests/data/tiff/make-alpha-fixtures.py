#!/usr/bin/env python3
"""Makes the TIFF fixtures of 16-bit, planar, tiled and alpha pages, and the big-endian 16-bit predictor page.

A 23 x 15 RGBA pattern (colours of every value range, alpha of 0, 3, 200, 128, 195 and 255 in 8 bits)
is written here as uncompressed little-endian pages, chunky or planar (one strip per plane), with
associated alpha (colours multiplied by alpha, rounded) or unassociated alpha. libtiff's tiffcp then
gives the byte order, the compression, the predictor and the strip size. Needs: tiffcp (libtiff-tools).

    cd tests/data/tiff && ./make-alpha-fixtures.py
"""
import os
import struct
import subprocess
import tempfile

W, H = 23, 15


def pixel(x, y):
    r = (x * 2851 + y * 97) % 65536
    g = (y * 4111 + x * 31) % 65536
    b = ((x + y) * 1733) % 65536
    a = [0, 65535, 32768, 1000, 50000, 257 * 3, 257 * 200][(x + 2 * y) % 7]
    return r, g, b, a


def samples(bits, channels, associated):
    """The page's samples in pixel order, as integers of the given depth (grey and alpha for two)."""
    out = []
    for y in range(H):
        for x in range(W):
            p = pixel(x, y)
            top = 65535
            if bits == 8:
                p, top = [v >> 8 for v in p], 255
            r, g, b, a = p
            if associated:
                r, g, b = [(v * a + top // 2) // top for v in (r, g, b)]
            out.append([r, a] if channels == 2 else [r, g, b, a][:channels])
    return out


def write(path, bits, channels, extras, planar, associated):
    photometric = 1 if channels == 2 else 2
    pixels = samples(bits, channels, associated)
    fmt = "<" + ("B" if bits == 8 else "H")
    planes = channels if planar else 1
    if planar:
        blocks = [b"".join(struct.pack(fmt, p[s]) for p in pixels) for s in range(channels)]
    else:
        blocks = [b"".join(struct.pack(fmt, v) for p in pixels for v in p)]
    tags = [(256, 4, [W]), (257, 4, [H]), (258, 3, [bits] * channels), (259, 3, [1]), (262, 3, [photometric]),
            (273, 4, [0] * planes), (277, 3, [channels]), (278, 4, [H]), (279, 4, [len(b) for b in blocks]),
            (284, 3, [2 if planar else 1])]
    if extras:
        tags.append((338, 3, extras))
    tags.sort()
    after = 8 + 2 + 12 * len(tags) + 4
    values = [b"".join(struct.pack("<H" if t == 3 else "<I", v) for v in vals) for _, t, vals in tags]
    spill = sum((len(v) + 1) // 2 * 2 for v in values if len(v) > 4)
    data_at = after + spill
    starts = [data_at + sum(len(b) for b in blocks[:i]) for i in range(planes)]
    entries, extra = b"", b""
    for (tag, typ, vals), raw in zip(tags, values):
        if tag == 273:
            raw = b"".join(struct.pack("<I", s) for s in starts)
        if len(raw) > 4:
            entries += struct.pack("<HHII", tag, typ, len(vals), after + len(extra))
            extra += raw + b"\0" * (len(raw) % 2)
        else:
            entries += struct.pack("<HHI", tag, typ, len(vals)) + raw.ljust(4, b"\0")
    with open(path, "wb") as f:
        f.write(b"II*\0" + struct.pack("<IH", 8, len(tags)) + entries + b"\0" * 4 + extra + b"".join(blocks))


def tiffcp(source, target, *options):
    subprocess.run(["tiffcp", *options, source, target], check=True)


def main():
    with tempfile.TemporaryDirectory() as tmp:
        src = lambda name: os.path.join(tmp, name)
        write(src("rgba8_assoc.tif"), 8, 4, [1], False, True)
        write(src("rgba16_assoc.tif"), 16, 4, [1], False, True)
        write(src("rgba16_unassoc.tif"), 16, 4, [2], False, False)
        write(src("rgb16_planar.tif"), 16, 3, None, True, False)
        write(src("rgba8_planar_assoc.tif"), 8, 4, [1], True, True)
        write(src("rgba16_planar_unassoc.tif"), 16, 4, [2], True, False)
        write(src("greya16_assoc.tif"), 16, 2, [1], False, True)
        write(src("greya8_assoc.tif"), 8, 2, [1], False, True)
        tiffcp(src("rgba8_assoc.tif"), "rgba8_assoc.tif")
        tiffcp(src("rgba16_assoc.tif"), "rgba16_assoc_mm_lzw_predictor.tif", "-B", "-c", "lzw:2")
        tiffcp(src("rgba16_unassoc.tif"), "rgba16_unassoc_deflate_predictor.tif", "-c", "zip:2")
        tiffcp(src("rgb16_planar.tif"), "rgb16_planar_mm_lzw_predictor.tif", "-B", "-c", "lzw:2", "-r", "4")
        tiffcp(src("rgba8_planar_assoc.tif"), "rgba8_planar_assoc_deflate_predictor.tif", "-c", "zip:2", "-r", "4")
        tiffcp(src("rgba16_planar_unassoc.tif"), "rgba16_planar_unassoc_packbits.tif", "-c", "packbits", "-r", "6")
        tiffcp(src("greya16_assoc.tif"), "greya16_assoc_mm.tif", "-B")
        tiffcp(src("greya8_assoc.tif"), "greya8_assoc_packbits.tif", "-c", "packbits")
        tiffcp(src("rgba16_planar_unassoc.tif"), "tiled_rgba16_planar_deflate_predictor.tif", "-t", "-w", "16", "-l",
               "16", "-c", "zip:2")
    # The 16-bit grey predictor page in big-endian order, from the one in little-endian order.
    tiffcp("grey16_ii_deflate_predictor.tif", "grey16_mm_deflate_predictor.tif", "-B", "-c", "zip:2")
    # Tiled pages that are CMYK or 48-bit.
    tiffcp("cmyk_lzw.tif", "tiled_cmyk_lzw.tif", "-t", "-w", "16", "-l", "16", "-c", "lzw")
    tiffcp("rgb16_none.tif", "tiled_rgb16_mm.tif", "-B", "-t", "-w", "16", "-l", "16")


if __name__ == "__main__":
    main()
