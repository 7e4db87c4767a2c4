#!/usr/bin/env bash
# Filters one 6000 x 4000 camera-like photo with ours and with vips, side by side in one run:
#   - a 3 x 3 median (ours with threshold 0, every pixel replaced; vips' median of 3 x 3, which its
#     command line spells "vips rank 3 3 4");
#   - an unsharp mask (ours of radius 0.5, amount 1, threshold 0 on each channel; "vips sharpen" with
#     its defaults, sigma 0.5, on the lightness).
# Ours runs as a whole process (glimmerbench filter: PPM in, PPM out), alternated with vips (which
# maps its own uncompressed .v file and writes one); and in memory (filters_bench: only the filter).
#   bench/filters_compare.sh [-h] [BUILD_DIR] [WORK_DIR]
# BUILD_DIR defaults to build/release (a Release build without sanitizers); WORK_DIR to build/bench,
# where make-bench-photos makes the photo, written once as a binary PPM and a .v file.
set -euo pipefail
# shellcheck source=bench/benchsetup.sh
source "$(dirname "$0")/benchsetup.sh" "$@"
bench_needs "vips (libvips-tools) and convert (imagemagick)" vips convert
bench_vips_photo
GLIMMER_BENCH_PPM=$work/photo.ppm bench_run filters_bench

bench_table <<'PY'
import sys
from benchcompare import compare
report, work, ours = sys.argv[1:4]
ppm, v, out_ppm, out_v = (f"{work}/{n}" for n in ("photo.ppm", "photo.v", "out.ppm", "out.v"))
compare(report, [
    ("median 3 x 3", "BM_Median3", [ours, "filter", "median", ppm, out_ppm],
     [("vips rank 3 3 4 (median)", ["vips", "rank", v, out_v, "3", "3", "4"])]),
    ("unsharp mask", "BM_UnsharpMask", [ours, "filter", "unsharp", ppm, out_ppm],
     [("vips sharpen", ["vips", "sharpen", v, out_v])]),
])
PY
