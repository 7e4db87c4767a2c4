#!/usr/bin/env bash
# Reads the merged picture of a 6000 x 4000 Photoshop file with RLE (PackBits) channels, made once by
# ImageMagick from a camera-like photo (it also holds the same picture as one layer), and writes it
# as an 8-bit PPM: ours (glimmerbench psd, a component load: the merged picture, the one layer read
# for its transparency) beside "convert FILE[0] OUT.ppm" (the merged picture). Whole processes
# alternated, pinned to the same cores with the same thread count (bench/benchcompare.py).
#   bench/psd_compare.sh [-h] [BUILD_DIR] [WORK_DIR]
# BUILD_DIR defaults to build/release (a Release build without sanitizers); WORK_DIR to build/bench,
# where make-bench-photos makes the photo.
set -euo pipefail
# shellcheck source=bench/benchsetup.sh
source "$(dirname "$0")/benchsetup.sh" "$@"
bench_needs "convert (imagemagick)" convert
bench_ppm
[ -s "$work/photo-rle.psd" ] || convert "$work/photo.ppm" -compress RLE "$work/photo-rle.psd"
bench_build glimmerbench

PYTHONPATH=$root/bench python3 - "" "$work" "$ours" <<'PY'
import os, sys
from benchcompare import compare
report, work, ours = sys.argv[1:4]
psd = f"{work}/photo-rle.psd"
out = {who: f"{work}/psd-{who}.ppm" for who in ("ours", "convert")}
print(f"file: {psd} ({os.path.getsize(psd) / 1e6:.1f} MB); each side writes the merged picture as an 8-bit PPM")
compare(None, [("merged picture", None, [ours, "psd", psd, out["ours"]],
                [("convert FILE[0] OUT.ppm", ["convert", psd + "[0]", out["convert"]])])], width=16)
same = open(out["ours"], "rb").read() == open(out["convert"], "rb").read()
print("the two pictures are", "the same" if same else "DIFFERENT")
for path in out.values():
    os.remove(path)
PY
