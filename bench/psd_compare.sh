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
cases = [("8 bits, 6000 x 4000", f"{work}/photo-rle.psd"), ("16 bits, 3000 x 2000", f"{work}/photo16-rle.psd")]
for title, psd in cases:
    print(f"{title}: {psd} ({os.path.getsize(psd) / 1e6:.1f} MB)")
print("each side writes the merged picture as an 8-bit PPM")
for title, psd in cases:
    compare(None, [(title, None, [ours, "psd", psd, out["ours"]],
                    [("convert FILE[0] OUT.ppm", ["convert", psd + "[0]", out["convert"]])])], width=20)
    same = open(out["ours"], "rb").read() == open(out["convert"], "rb").read()
    print(f"{title}: the two pictures are", "the same" if same else "DIFFERENT")
for path in out.values():
    os.remove(path)
PY
