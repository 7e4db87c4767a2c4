#!/usr/bin/env python3
"""Writes the small JPEGs whose files are cut between their scans and inside them by the tests of
what a JPEG read counts as read whole (the files are committed; this remakes them).

  make-scans.py OUT_DIR

OUT_DIR/baseline.jpg      colour 64 x 48, one Huffman-coded scan (cjpeg)
OUT_DIR/progressive.jpg   the same picture, progressive (cjpeg -progressive: ten scans)
OUT_DIR/grey.jpg          the picture in grey, made progressive from a baseline file by jpegtran
                          (six scans)
OUT_DIR/arithmetic.jpg    the picture in one arithmetic-coded scan (cjpeg -arithmetic)
OUT_DIR/sequential.jpg    the picture in three sequential scans, one per component (cjpeg -scans)

Needs cjpeg and jpegtran (libjpeg-turbo-progs). The picture is a gradient under a wave, so that
every scan carries data; the output is the same on every run.
"""
import math
import os
import subprocess
import sys
import tempfile

W, H = 64, 48


def picture():
    rows = bytearray()
    for y in range(H):
        for x in range(W):
            wave = int(128 + 100 * math.sin(x * 0.7 + y * 0.3))
            rows += bytes([(x * 4) & 255, (y * 5) & 255, wave])
    return b"P6\n%d %d\n255\n" % (W, H) + bytes(rows)


def run(args, data):
    return subprocess.run(args, input=data, stdout=subprocess.PIPE, check=True).stdout


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    ppm = picture()
    files = {
        "baseline.jpg": run(["cjpeg", "-quality", "90"], ppm),
        "progressive.jpg": run(["cjpeg", "-quality", "90", "-progressive"], ppm),
        "grey.jpg": run(["jpegtran", "-progressive"], run(["cjpeg", "-quality", "90", "-grayscale"], ppm)),
        "arithmetic.jpg": run(["cjpeg", "-quality", "90", "-arithmetic"], ppm),
    }
    with tempfile.NamedTemporaryFile("w", suffix=".txt") as script:
        script.write("0;\n1;\n2;\n")
        script.flush()
        files["sequential.jpg"] = run(["cjpeg", "-quality", "90", "-scans", script.name], ppm)
    for name, data in files.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
