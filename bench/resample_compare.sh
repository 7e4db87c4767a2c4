#!/usr/bin/env bash
# Resamples one 6000 x 4000 camera-like photo with our resampler, "vips resize" and ImageMagick's
# "convert -resize", side by side in one run, all on all cores:
#   - 24-bit Lanczos3 to 1920 pixels wide (vips --kernel lanczos3, convert -filter Lanczos);
#   - bicubic to a 256-pixel thumbnail (vips --kernel cubic, convert -filter Catrom: both
#     Catmull-Rom cubics, the nearest either tool has to our cubic convolution);
#   - our fast linear thumbnail path, for reference (no tool has the same filter).
# Ours runs as a whole process (glimmerbench resample: PPM in, PPM out), alternated with the tools
# (vips maps its own uncompressed .v file and writes one; convert reads and writes PPM); and in memory
# (resample_bench: only the resampling of pixels already in memory).
#   bench/resample_compare.sh [-h] [BUILD_DIR] [WORK_DIR]
# BUILD_DIR defaults to build/release (a Release build without sanitizers); WORK_DIR to build/bench,
# where make-bench-photos makes the photo, written once as a binary PPM and a .v file.
set -euo pipefail
# shellcheck source=bench/benchsetup.sh
source "$(dirname "$0")/benchsetup.sh" "$@"
bench_needs "vips (libvips-tools) and convert (imagemagick)" vips convert
bench_vips_photo
GLIMMER_BENCH_PPM=$work/photo.ppm bench_run resample_bench

bench_table <<'PY'
import sys
from benchcompare import compare
report, work, ours = sys.argv[1:4]
ppm, v, out_ppm, out_v = (f"{work}/{n}" for n in ("photo.ppm", "photo.v", "out.ppm", "out.v"))
resample = lambda filt, width: [ours, "resample", filt, str(width), ppm, out_ppm]
compare(report, [
    ("Lanczos3 to 1920 wide", "BM_Lanczos3To1920", resample("lanczos3", 1920),
     [("vips resize lanczos3", ["vips", "resize", v, out_v, f"{1920 / 6000:.10f}", "--kernel", "lanczos3"]),
      ("convert -filter Lanczos", ["convert", ppm, "-filter", "Lanczos", "-resize", "1920x", out_ppm])]),
    ("bicubic to 256 thumbnail", "BM_BicubicThumb256", resample("bicubic", 256),
     [("vips resize cubic", ["vips", "resize", v, out_v, f"{256 / 6000:.10f}", "--kernel", "cubic"]),
      ("convert -filter Catrom", ["convert", ppm, "-filter", "Catrom", "-resize", "256x", out_ppm])]),
    ("fast linear to 256", "BM_FastLinearThumb256", resample("fastlinear", 256), []),
])
PY
