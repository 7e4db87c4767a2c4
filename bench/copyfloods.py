#!/usr/bin/env python3
"""Writes crafted photos whose scaled copy must cost in step with their size: many small blocks
that a copy walks, reads or carries one by one.

  copyfloods.py OUT_DIR [SCALE]

OUT_DIR/frames.gif       a 64 x 64 animation of 8,000 x SCALE one-pixel frames of 256 colours (204 KB)
OUT_DIR/frame-comments.gif  40,000 x SCALE one-pixel frames, each followed by a comment (2 MB)
OUT_DIR/long-comment.gif    12,000 x SCALE one-pixel frames and one comment of 4 MiB x SCALE
OUT_DIR/comments.jpg     a 64 x 64 JPEG after 16.7 million x SCALE empty comment segments (64 MB)
OUT_DIR/fotostation.jpg  a 64 x 64 JPEG followed by 1.6 million x SCALE empty FotoStation IPTC
                         records (16 MB)
OUT_DIR/fotostation-skipped.jpg  the same with records of a kind a copy leaves behind (thumbnails)
OUT_DIR/resources.psd    a 64 x 64 PSD whose resource section holds a million x SCALE empty
                         resources (12 MB)
OUT_DIR/psdtrailers.psd  a 64 x 64 PSD followed by a million x SCALE empty FotoStation records

SCALE (default 1, may be a fraction) sizes every count. Measure with the Release build's
`glimmerbench copyresize 32 OUT IN` under `/usr/bin/time -v`. Needs cjpeg (libjpeg-turbo-progs).
"""
import os
import struct
import subprocess
import sys

SIDE = 64


def repeated(f, unit, count):
    block = 100000
    for _ in range(count // block):
        f.write(unit * block)
    f.write(unit * (count % block))


def grey_jpeg():
    pgm = b"P5\n%d %d\n255\n" % (SIDE, SIDE) + bytes((x * 4) & 255 for x in range(SIDE)) * SIDE
    return subprocess.run(["cjpeg", "-grayscale"], input=pgm, stdout=subprocess.PIPE, check=True).stdout


def lzw_codes(codes, width):
    bits = sum(code << (width * i) for i, code in enumerate(codes))
    return bits.to_bytes((width * len(codes) + 7) // 8, "little")


def comment(text):
    blocks = b"".join(bytes([len(text[i:i + 255])]) + text[i:i + 255] for i in range(0, len(text), 255))
    return b"\x21\xfe" + blocks + b"\x00"


def frames_gif(path, count, comments=(lambda i: b""), last=b""):
    with open(path, "wb") as f:
        # A global table of 256 colours: every frame of the copy is written with a table of its own.
        table = b"".join(bytes([i, 255 - i, (i * 7) & 255]) for i in range(256))
        f.write(b"GIF89a" + struct.pack("<HH", SIDE, SIDE) + bytes([0xF7, 0, 0]) + table)
        f.write(b"\x21\xff\x0bNETSCAPE2.0\x03\x01\x00\x00\x00")
        for i in range(count):
            x, y = i % SIDE, (i // SIDE) % SIDE
            # Graphic control (delay 1), a 1 x 1 frame, LZW: clear, one index, end (min code size 8).
            data = lzw_codes([256, i & 255, 257], 9)
            f.write(b"\x21\xf9\x04\x00\x01\x00\x00\x00")
            f.write(b"\x2c" + struct.pack("<HHHH", x, y, 1, 1) + b"\x00")
            f.write(b"\x08" + bytes([len(data)]) + data + b"\x00")
            f.write(comments(i))
        f.write(last)
        f.write(b"\x3b")


def comments_jpeg(path, count):
    jpeg = grey_jpeg()
    with open(path, "wb") as f:
        f.write(jpeg[:2])
        repeated(f, b"\xff\xfe\x00\x02", count)
        f.write(jpeg[2:])


def fotostation_record(kind=1):
    return struct.pack(">HI", kind, 10) + b"\xa1\xb2\xc3\xd4"


def fotostation_jpeg(path, count, kind=1):
    with open(path, "wb") as f:
        f.write(grey_jpeg())
        repeated(f, fotostation_record(kind), count)


def psd(path, resources, trailers):
    with open(path, "wb") as f:
        f.write(b"8BPS" + struct.pack(">H6xHIIHH", 1, 1, SIDE, SIDE, 8, 1))
        f.write(struct.pack(">I", 0))  # colour-mode data
        f.write(struct.pack(">I", 12 * resources))
        repeated(f, b"8BIM" + struct.pack(">H", 1000) + b"\x00\x00" + struct.pack(">I", 0), resources)
        f.write(struct.pack(">I", 0))  # layers
        f.write(struct.pack(">H", 0) + bytes((x * 4) & 255 for x in range(SIDE)) * SIDE)
        repeated(f, fotostation_record(), trailers)


def main():
    if len(sys.argv) not in (2, 3):
        sys.exit(__doc__)
    out = sys.argv[1]
    scale = float(sys.argv[2]) if len(sys.argv) == 3 else 1.0
    os.makedirs(out, exist_ok=True)
    frames_gif(os.path.join(out, "frames.gif"), int(8000 * scale))
    frames_gif(os.path.join(out, "frame-comments.gif"), int(40000 * scale), lambda i: comment(b"comment %022d" % i))
    frames_gif(os.path.join(out, "long-comment.gif"), int(12000 * scale),
               last=comment(b"c" * int((4 << 20) * scale)))
    comments_jpeg(os.path.join(out, "comments.jpg"), int(16700000 * scale))
    fotostation_jpeg(os.path.join(out, "fotostation.jpg"), int(1600000 * scale))
    fotostation_jpeg(os.path.join(out, "fotostation-skipped.jpg"), int(1600000 * scale), kind=3)
    psd(os.path.join(out, "resources.psd"), int(1000000 * scale), 0)
    psd(os.path.join(out, "psdtrailers.psd"), 0, int(1000000 * scale))


if __name__ == "__main__":
    main()
