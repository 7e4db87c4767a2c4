#!/usr/bin/env bash
# The forward Fourier transform of a 2048 x 2048 colour picture (the top-left corner of the bench
# photo): ours beside vips fwfft, in one run.
# Ours runs as a whole process (glimmerbench fft: PPM in, the three complex planes out as raw floats),
# alternated with vips fwfft (vips' own uncompressed format in, mapped, and out: three bands of
# double-precision complex values, the format vips gives a transform of 8-bit pictures); and in
# memory (fft_bench: the transform of a picture already in memory). Both transform the whole square
# as complex data; the zero frequency is centred in ours, at the corner in vips'. Both processes
# run pinned to the same cores and are given the same thread count; processor seconds are printed
# beside the wall times.
#   bench/fft_compare.sh [-h] [BUILD_DIR] [WORK_DIR]
# BUILD_DIR defaults to build/release (a Release build without sanitizers); WORK_DIR to build/bench,
# where make-bench-photos makes the photo and the 2048 x 2048 square is cut from it once.
set -euo pipefail
# shellcheck source=bench/benchsetup.sh
source "$(dirname "$0")/benchsetup.sh" "$@"
bench_needs "vips (libvips-tools) and convert (imagemagick)" vips convert
bench_vips_photo
[ -s "$work/square2048.v" ] || vips crop "$work/photo.v" "$work/square2048.v" 0 0 2048 2048
[ -s "$work/square2048.ppm" ] || convert "$work/photo.ppm" -crop 2048x2048+0+0 +repage "$work/square2048.ppm"
GLIMMER_BENCH_PPM=$work/photo.ppm bench_run fft_bench

bench_table <<'PY'
import sys
from benchcompare import compare
report, work, ours = sys.argv[1:4]
square = f"{work}/square2048"
compare(report, [
    ("FFT 2048 x 2048 RGB", "BM_FourierTransform2048", [ours, "fft", f"{square}.ppm", f"{work}/fft-ours.raw"],
     [("vips fwfft", ["vips", "fwfft", f"{square}.v", f"{work}/fft-vips.v"])]),
])
PY
