#!/usr/bin/env bash
# Resamples one 6000 x 4000 camera-like photo with our resampler (resample_bench), "vips resize" and
# ImageMagick's "convert -resize", side by side in one run, all on all cores, and prints the times
# and the ratios:
#   - 24-bit Lanczos3 to 1920 pixels wide (vips --kernel lanczos3, convert -filter Lanczos);
#   - bicubic to a 256-pixel thumbnail (vips --kernel cubic, convert -filter Catrom: both
#     Catmull-Rom cubics, the nearest either tool has to our cubic convolution);
#   - our fast linear thumbnail path, for reference (no tool has the same filter).
#   bench/resample_compare.sh [BUILD_DIR] [WORK_DIR]
# BUILD_DIR defaults to build/release (a Release build without sanitizers); WORK_DIR to
# build/bench-resample, where the photo is made by make-bench-photos and written once as a binary
# PPM (our input and convert's) and a .v file (vips' own uncompressed format, mapped, not decoded).
#
# What is timed: ours, only the resampling of pixels already in memory (median of 5 repetitions).
# The tools run as processes, best of 5: the whole run, and "net", the whole run minus a baseline
# run that opens the same input and writes a 16 x 16 crop (process start, reading the header, and
# for convert the full PPM decode, since ImageMagick reads the whole picture first).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/bench/vipscompare.sh" resample_bench "$root/build/release" "$root/build/bench-resample" "$@"

PYTHONPATH=$root/bench python3 - "$json" "$work" <<'PY'
import sys
from benchcompare import photo_files, vips_convert_table
report, work = sys.argv[1], sys.argv[2]
ppm, v, out_ppm, out_v = photo_files(work)
scale_1920, scale_256 = 1920 / 6000, 256 / 6000
vips_convert_table(report, work, [
    ("Lanczos3 to 1920 wide", "BM_Lanczos3To1920",
     ["vips", "resize", v, out_v, f"{scale_1920:.10f}", "--kernel", "lanczos3"],
     ["convert", ppm, "-filter", "Lanczos", "-resize", "1920x", out_ppm]),
    ("bicubic to 256 thumbnail", "BM_BicubicThumb256",
     ["vips", "resize", v, out_v, f"{scale_256:.10f}", "--kernel", "cubic"],
     ["convert", ppm, "-filter", "Catrom", "-resize", "256x", out_ppm]),
    ("fast linear to 256 (ours only)", "BM_FastLinearThumb256", None, None),
])
PY
