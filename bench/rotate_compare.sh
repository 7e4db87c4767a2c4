#!/usr/bin/env bash
# Rotates one 6000 x 4000 camera-like photo with our rotation (rotate_bench), "vips rot" / "vips
# rotate" and ImageMagick's "convert -rotate", side by side in one run, all on all cores, and prints
# the times and the ratios:
#   - a quarter turn (vips rot d90, convert -rotate 90): exact pixel moves everywhere;
#   - a free rotation by 17 degrees: ours by three shears (ierFast, the same method as convert
#     -rotate), by bilinear inverse mapping (ierBilinear, the same as vips rotate's default
#     interpolator) and by bicubic inverse mapping (ierBicubic, vips rotate --interpolate bicubic).
#   bench/rotate_compare.sh [BUILD_DIR] [WORK_DIR]
# BUILD_DIR defaults to build/release (a Release build without sanitizers); WORK_DIR to
# build/bench-rotate, where the photo is made by make-bench-photos and written once as a binary PPM
# (our input and convert's) and a .v file (vips' own uncompressed format, mapped, not decoded).
#
# What is timed: ours, only the rotation of pixels already in memory (median of 5 repetitions).
# The tools run as processes, best of 5: the whole run, and "net", the whole run minus a baseline
# run that opens the same input and writes a 16 x 16 crop (process start, reading the header, and
# for convert the full PPM decode, since ImageMagick reads the whole picture first).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/bench/vipscompare.sh" rotate_bench "$root/build/release" "$root/build/bench-rotate" "$@"

PYTHONPATH=$root/bench python3 - "$json" "$work" <<'PY'
import sys
from benchcompare import photo_files, vips_convert_table
report, work = sys.argv[1], sys.argv[2]
ppm, v, out_ppm, out_v = photo_files(work)
im_rotate = ["convert", ppm, "-rotate", "17", out_ppm]
vips_convert_table(report, work, [
    ("quarter turn", "BM_QuarterTurn", ["vips", "rot", v, out_v, "d90"], ["convert", ppm, "-rotate", "90", out_ppm]),
    ("17 degrees, shears (ierFast)", "BM_Rotate17Shear", ["vips", "rotate", v, out_v, "17"], im_rotate),
    ("17 degrees, bilinear", "BM_Rotate17Bilinear", ["vips", "rotate", v, out_v, "17"], im_rotate),
    ("17 degrees, bicubic", "BM_Rotate17Bicubic",
     ["vips", "rotate", v, out_v, "17", "--interpolate", "bicubic"], im_rotate),
], width=30)
PY
