#!/usr/bin/env bash
# Brightness, contrast and saturation of a 6000 x 4000 camera-like photo: ours beside ImageMagick
# ("convert -brightness-contrast 10x20 -modulate 100,130"), and the saturation pass alone
# ("-modulate 100,130"), in one run.
# Ours runs as a whole process (glimmerbench tone: PPM in, PPM out, as convert does here), alternated
# with convert; and in memory (tone_bench: the pass over a picture already in memory).
#   bench/tone_compare.sh [-h] [BUILD_DIR] [WORK_DIR]
# BUILD_DIR defaults to build/release (a Release build without sanitizers); WORK_DIR to build/bench,
# where make-bench-photos makes the photo, written once as a binary PPM.
set -euo pipefail
# shellcheck source=bench/benchsetup.sh
source "$(dirname "$0")/benchsetup.sh" "$@"
bench_needs "convert (imagemagick)" convert
bench_ppm
GLIMMER_BENCH_PPM=$work/photo.ppm bench_run tone_bench

bench_table <<'PY'
import sys
from benchcompare import compare
report, work, ours = sys.argv[1:4]
ppm, out = f"{work}/photo.ppm", f"{work}/out.ppm"
im = lambda *args: ["convert", ppm, *args, out]
compare(report, [
    ("brightness/contrast/saturation", "BM_BrightnessContrastSaturation", [ours, "tone", "bcs", ppm, out],
     [("convert", im("-brightness-contrast", "10x20", "-modulate", "100,130"))]),
    ("saturation", "BM_AdjustSaturation", [ours, "tone", "saturation", ppm, out],
     [("convert", im("-modulate", "100,130"))]),
])
PY
