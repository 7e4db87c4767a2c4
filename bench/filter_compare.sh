#!/usr/bin/env bash
# A 5 x 5 box convolution and the histogram of a 6000 x 4000 camera-like photo: ours beside libvips
# ("vips conv" with an integer 5 x 5 mask of ones and scale 25; "vips hist_find").
# Ours runs as a whole process (glimmerbench convolve / histogram: PPM in), alternated with vips;
# and in memory (filter_bench: the pass over a picture already in memory). Both sides write their
# result over the one of the round before: the convolved picture as a binary PPM of the same size
# (vips puts a comment line into its header), the histogram as a file of a few KB (ours: the red,
# green, blue and grey counts as text; vips: its own .v file of 256 x 1 pixels).
#   bench/filter_compare.sh [-h] [BUILD_DIR] [WORK_DIR]
# BUILD_DIR defaults to build/release (a Release build without sanitizers); WORK_DIR to build/bench,
# where make-bench-photos makes the photo, written once as a binary PPM.
set -euo pipefail
# shellcheck source=bench/benchsetup.sh
source "$(dirname "$0")/benchsetup.sh" "$@"
bench_needs "vips (libvips-tools)" vips
bench_ppm
printf '5 5 25 0\n1 1 1 1 1\n1 1 1 1 1\n1 1 1 1 1\n1 1 1 1 1\n1 1 1 1 1\n' >"$work/box5.mat"
GLIMMER_BENCH_PPM=$work/photo.ppm bench_run filter_bench

bench_table <<'PY'
import sys
from benchcompare import compare
report, work, ours = sys.argv[1:4]
ppm = f"{work}/photo.ppm"
compare(report, [
    ("convolve 5 x 5", "BM_Convolve5x5", [ours, "convolve", ppm, f"{work}/out.ppm"],
     [("vips conv", ["vips", "conv", ppm, f"{work}/vips-conv.ppm", f"{work}/box5.mat", "--precision", "integer"])]),
    ("histogram", "BM_Histogram", [ours, "histogram", ppm, f"{work}/hist.txt"],
     [("vips hist_find", ["vips", "hist_find", ppm, f"{work}/vips-hist.v"])]),
])
PY
