#!/usr/bin/env python3
"""Makes the fax and LZW strip fixtures of the TIFF coder tests with independent tools.

The bilevel pattern (fax-pattern.pbm, 1 = black) is written here with an uncompressed WhiteIsZero
TIFF of the same bits; libtiff's tiffcp compresses that (one strip per file). The strip bytes are
extracted into .bin files. The LZW fixture is an 8-bit grey image (lzw-gray.pgm) compressed the same
way. Needs: convert (ImageMagick), tiffcp (libtiff-tools).

    cd tests/data/tiff && ./make-fax-fixtures.py
"""
import os
import random
import struct
import subprocess
import tempfile

WIDTH, HEIGHT = 3000, 24


def pattern_rows():
    rnd = random.Random(7)
    rows = [[0] * WIDTH, [1] * WIDTH, [x & 1 for x in range(WIDTH)], [(x >> 1) & 1 for x in range(WIDTH)]]
    long_run = [0] * WIDTH
    for x in range(100, 2800):  # a black run longer than 2560
        long_run[x] = 1
    rows.append(long_run)
    while len(rows) < HEIGHT:
        if rnd.random() < 0.5:
            row, x, colour = [], 0, rnd.randint(0, 1)
            while len(row) < WIDTH:
                row += [colour] * rnd.choice([1, 2, 3, 5, 8, 13, 40, 64, 65, 200, 1000])
                colour ^= 1
            rows.append(row[:WIDTH])
        else:  # the previous row with its edges moved a little: vertical and pass modes
            prev, shift = rows[-1], rnd.randint(-3, 3)
            row = [prev[min(max(x + shift, 0), WIDTH - 1)] for x in range(WIDTH)]
            for _ in range(5):
                x = rnd.randrange(WIDTH - 4)
                row[x:x + 3] = [1 - row[x]] * 3
            rows.append(row)
    return rows


def packed(rows):
    out = bytearray()
    for row in rows:
        padded = row + [0] * (-len(row) % 8)
        out += bytes(int("".join(map(str, padded[i:i + 8])), 2) for i in range(0, len(padded), 8))
    return bytes(out)


def write_pbm(path, rows):
    with open(path, "wb") as f:
        f.write(b"P4\n%d %d\n" % (WIDTH, len(rows)) + packed(rows))


def write_bilevel_tiff(path, rows):
    """One uncompressed strip, PhotometricInterpretation 0 (WhiteIsZero): 1 bits are black."""
    data = packed(rows)
    tags = [(256, WIDTH), (257, len(rows)), (258, 1), (259, 1), (262, 0), (273, 0), (277, 1), (278, len(rows)),
            (279, len(data))]
    start = 8 + 2 + 12 * len(tags) + 4
    ifd = struct.pack("<H", len(tags))
    for tag, value in tags:
        ifd += struct.pack("<HHII", tag, 4, 1, start if tag == 273 else value)
    open(path, "wb").write(b"II*\0" + struct.pack("<I", 8) + ifd + struct.pack("<I", 0) + data)


def strip_of(path):
    data = open(path, "rb").read()
    end = "<" if data[:2] == b"II" else ">"
    (ifd,) = struct.unpack(end + "I", data[4:8])
    (count,) = struct.unpack(end + "H", data[ifd:ifd + 2])
    tags = {}
    for i in range(count):
        tag, typ, n, value = struct.unpack(end + "HHII", data[ifd + 2 + 12 * i:ifd + 14 + 12 * i])
        if typ == 3 and n == 1:  # a SHORT sits in the first two bytes of the value field
            value = value & 0xFFFF if end == "<" else value >> 16
        tags[tag] = (n, value)
    assert tags[273][0] == 1, "one strip expected"
    return data[tags[273][1]:tags[273][1] + tags[279][1]]


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    rows = pattern_rows()
    pbm = os.path.join(here, "fax-pattern.pbm")
    write_pbm(pbm, rows)
    with tempfile.TemporaryDirectory() as tmp:
        base = os.path.join(tmp, "base.tif")
        write_bilevel_tiff(base, rows)
        for name, args in [("g4", ["-c", "g4"]), ("g3-1d", ["-c", "g3:1d"]), ("g3-2d-fill", ["-c", "g3:2d:fill"]),
                           ("g4-lsb", ["-c", "g4", "-f", "lsb2msb"])]:
            out = os.path.join(tmp, name + ".tif")
            subprocess.run(["tiffcp", "-r", str(HEIGHT)] + args + [base, out], check=True)
            open(os.path.join(here, "fax-pattern-%s.bin" % name), "wb").write(strip_of(out))

        rnd = random.Random(11)
        w, h = 128, 80
        grey = bytearray()
        for y in range(h):  # smooth areas, edges and noise: strings of every length and a table reset
            for x in range(w):
                grey.append((x * y // 97) & 0xFF if y < 30 else rnd.randrange(256))
        pgm = os.path.join(here, "lzw-gray.pgm")
        open(pgm, "wb").write(b"P5\n%d %d\n255\n" % (w, h) + bytes(grey))
        gbase, glzw = os.path.join(tmp, "g.tif"), os.path.join(tmp, "glzw.tif")
        subprocess.run(["convert", pgm, "-compress", "none", "-depth", "8", gbase], check=True)
        subprocess.run(["tiffcp", "-r", str(h), "-c", "lzw", gbase, glzw], check=True)
        open(os.path.join(here, "lzw-gray.bin"), "wb").write(strip_of(glzw))


if __name__ == "__main__":
    main()
