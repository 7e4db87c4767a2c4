#!/usr/bin/env bash
# Reads the merged picture of two Photoshop files with RLE (PackBits) channels, made once by
# ImageMagick from a camera-like photo (each also holds the same picture as one layer): the photo
# at 6000 x 4000 and 8 bits, and scaled to 3000 x 2000 at 16 bits. Each is written as an 8-bit PPM:
# ours (glimmerbench psd, a component load: the merged picture, the one layer read for its
# transparency) beside "convert FILE[0] OUT.ppm" (the merged picture). Whole processes alternated,
# pinned to the same cores with the same thread count (bench/benchcompare.py).
#   bench/psd_compare.sh [-h] [BUILD_DIR] [WORK_DIR]
# BUILD_DIR defaults to build/release (a Release build without sanitizers); WORK_DIR to build/bench,
# where make-bench-photos makes the photo.
set -euo pipefail
# shellcheck source=bench/benchsetup.sh
source "$(dirname "$0")/benchsetup.sh" "$@"
bench_needs "convert (imagemagick)" convert
bench_ppm
[ -s "$work/photo-rle.psd" ] || convert "$work/photo.ppm" -compress RLE "$work/photo-rle.psd"
[ -s "$work/photo16-rle.psd" ] ||
  convert "$work/photo.ppm" -resize 3000x2000 -depth 16 -compress RLE "$work/photo16-rle.psd"
bench_build glimmerbench

PYTHONPATH=$root/bench python3 - "" "$work" "$ours" <<'PY'
import os, sys
from benchcompare import compare
report, work, ours = sys.argv[1:4]
out = {who: f"{work}/psd-{who}.ppm" for who in ("ours", "convert")}
# ImageMagick keeps 16 bits in a PPM unless told otherwise; it rounds to 8 bits where we drop the low
# byte, so the 16-bit pictures may differ by 1.
cases = [("8 bits, 6000 x 4000", f"{work}/photo-rle.psd", []),
         ("16 bits, 3000 x 2000", f"{work}/photo16-rle.psd", ["-depth", "8"])]
def header(ppm):  # "P6 W H 255" with a line end after each of its last three parts
    n = 0
    for _ in range(3):
        n = ppm.index(b"\n", n) + 1
    return n


for title, psd, _ in cases:
    print(f"{title}: {psd} ({os.path.getsize(psd) / 1e6:.1f} MB)")
print("each side writes the merged picture as an 8-bit PPM")
for title, psd, depth in cases:
    tool = " ".join(["convert FILE[0]"] + depth + ["OUT.ppm"])
    compare(None, [(title, None, [ours, "psd", psd, out["ours"]],
                    [(tool, ["convert", psd + "[0]"] + depth + [out["convert"]])])], width=20)
    a, b = (open(out[who], "rb").read() for who in ("ours", "convert"))
    if a == b:
        print(f"{title}: the two pictures are the same")
    elif len(a) == len(b) and a[:header(a)] == b[:header(b)]:
        n = header(a)
        print(f"{title}: the two pictures differ by at most", max(abs(x - y) for x, y in zip(a[n:], b[n:])))
    else:
        print(f"{title}: the two pictures are DIFFERENT")
for path in out.values():
    os.remove(path)
PY
