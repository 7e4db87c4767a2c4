#!/usr/bin/env bash
# Rotates one 6000 x 4000 camera-like photo with our rotation, "vips rot" / "vips rotate" and
# ImageMagick's "convert -rotate", side by side in one run, all on all cores:
#   - a quarter turn (vips rot d90, convert -rotate 90): exact pixel moves everywhere;
#   - a free rotation by 17 degrees: ours by three shears (ierFast, the same method as convert
#     -rotate), by bilinear inverse mapping (ierBilinear, the same as vips rotate's default
#     interpolator) and by bicubic inverse mapping (ierBicubic, vips rotate --interpolate bicubic).
# Ours runs as a whole process (glimmerbench rotate: PPM in, PPM out), alternated with the tools
# (vips maps its own uncompressed .v file and writes one; convert reads and writes PPM); and in memory
# (rotate_bench: only the rotation of pixels already in memory).
#   bench/rotate_compare.sh [-h] [BUILD_DIR] [WORK_DIR]
# BUILD_DIR defaults to build/release (a Release build without sanitizers); WORK_DIR to build/bench,
# where make-bench-photos makes the photo, written once as a binary PPM and a .v file.
set -euo pipefail
# shellcheck source=bench/benchsetup.sh
source "$(dirname "$0")/benchsetup.sh" "$@"
bench_needs "vips (libvips-tools) and convert (imagemagick)" vips convert
bench_vips_photo
GLIMMER_BENCH_PPM=$work/photo.ppm bench_run rotate_bench

bench_table <<'PY'
import sys
from benchcompare import compare
report, work, ours = sys.argv[1:4]
ppm, v, out_ppm, out_v = (f"{work}/{n}" for n in ("photo.ppm", "photo.v", "out.ppm", "out.v"))
rotate = lambda angle, mode: [ours, "rotate", str(angle), mode, ppm, out_ppm]
vips17 = ["vips", "rotate", v, out_v, "17"]
im17 = ("convert -rotate 17", ["convert", ppm, "-rotate", "17", out_ppm])
compare(report, [
    ("quarter turn", "BM_QuarterTurn", rotate(90, "fast"),
     [("vips rot d90", ["vips", "rot", v, out_v, "d90"]), ("convert -rotate 90", ["convert", ppm, "-rotate", "90", out_ppm])]),
    ("17 degrees, shears (ierFast)", "BM_Rotate17Shear", rotate(17, "fast"), [im17]),
    ("17 degrees, bilinear", "BM_Rotate17Bilinear", rotate(17, "bilinear"), [("vips rotate 17", vips17)]),
    ("17 degrees, bicubic", "BM_Rotate17Bicubic", rotate(17, "bicubic"),
     [("vips rotate 17 bicubic", vips17 + ["--interpolate", "bicubic"])]),
])
PY
