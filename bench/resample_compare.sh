#!/usr/bin/env bash
# Resamples one 6000 x 4000 camera-like photo with our resampler (resample_bench), "vips resize" and
# ImageMagick's "convert -resize", side by side in one run, all on all cores, and prints the times
# and the ratios:
#   - 24-bit Lanczos3 to 1920 pixels wide (vips --kernel lanczos3, convert -filter Lanczos);
#   - bicubic to a 256-pixel thumbnail (vips --kernel cubic, convert -filter Catrom: both
#     Catmull-Rom cubics, the nearest either tool has to our cubic convolution);
#   - our fast linear thumbnail path, for reference (no tool has the same filter).
#   bench/resample_compare.sh [BUILD_DIR] [WORK_DIR]
# BUILD_DIR defaults to build/proc2-rel (a Release build without sanitizers); WORK_DIR to
# build/bench-resample, where the photo is made by make-bench-photos and written once as a binary
# PPM (our input and convert's) and a .v file (vips' own uncompressed format, mapped, not decoded).
#
# What is timed: ours, only the resampling of pixels already in memory (median of 5 repetitions).
# The tools run as processes, best of 5: the whole run, and "net", the whole run minus a baseline
# run that opens the same input and writes a 16 x 16 crop (process start, reading the header, and
# for convert the full PPM decode, since ImageMagick reads the whole picture first).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/proc2-rel}
work=${2:-$root/build/bench-resample}
mkdir -p "$work"
command -v vips >/dev/null && command -v convert >/dev/null || { echo "needs vips (libvips-tools) and convert (imagemagick)" >&2; exit 2; }
if [ ! -s "$work/photo.ppm" ] || [ ! -s "$work/photo.v" ]; then
  "$root/../shared/tools/make-bench-photos" "$work/jpeg" 1
  convert "$work/jpeg/IMG_0001.JPG" "$work/photo.ppm"
  vips copy "$work/photo.ppm" "$work/photo.v"
fi
cmake --build "$build" --target resample_bench >/dev/null

json=$(mktemp)
trap 'rm -f "$json"' EXIT
GLIMMER_BENCH_PPM=$work/photo.ppm "$build/bench/resample_bench" --benchmark_repetitions=5 \
  --benchmark_report_aggregates_only=true --benchmark_format=json >"$json"

PYTHONPATH=$root/bench python3 - "$json" "$work" <<'PY'
import os, sys
from benchcompare import best, median_runs, seconds
report, work = sys.argv[1], sys.argv[2]
ppm, v = os.path.join(work, "photo.ppm"), os.path.join(work, "photo.v")
out_v, out_ppm = os.path.join(work, "out.v"), os.path.join(work, "out.ppm")
ours = {name.split("/")[0]: seconds(b) for name, b in median_runs(report).items()}
vips_base = best(["vips", "crop", v, out_v, "0", "0", "16", "16"])
im_base = best(["convert", ppm, "-crop", "16x16+0+0", out_ppm])
scale_1920, scale_256 = 1920 / 6000, 256 / 6000
cases = [
    ("Lanczos3 to 1920 wide", "BM_Lanczos3To1920",
     ["vips", "resize", v, out_v, f"{scale_1920:.10f}", "--kernel", "lanczos3"],
     ["convert", ppm, "-filter", "Lanczos", "-resize", "1920x", out_ppm]),
    ("bicubic to 256 thumbnail", "BM_BicubicThumb256",
     ["vips", "resize", v, out_v, f"{scale_256:.10f}", "--kernel", "cubic"],
     ["convert", ppm, "-filter", "Catrom", "-resize", "256x", out_ppm]),
    ("fast linear to 256 (ours only)", "BM_FastLinearThumb256", None, None),
]
print(f"cores: {os.cpu_count()}; tool baselines (start, open, 16x16 crop): vips {vips_base*1e3:.0f} ms, "
      f"convert {im_base*1e3:.0f} ms")
print(f"{'case':32} {'ours':>8} {'vips':>8} {'net':>8} {'convert':>8} {'net':>8}  ours/vips(net)  ours/convert(net)")
for title, bench, vcmd, icmd in cases:
    o = ours.get(bench, float("nan"))
    if vcmd is None:
        print(f"{title:32} {o*1e3:7.1f}ms")
        continue
    tv, ti = best(vcmd), best(icmd)
    nv, ni = max(tv - vips_base, 1e-6), max(ti - im_base, 1e-6)
    print(f"{title:32} {o*1e3:7.1f}ms {tv*1e3:7.1f}ms {nv*1e3:7.1f}ms {ti*1e3:7.1f}ms {ni*1e3:7.1f}ms"
          f"  {o/nv:13.2f}  {o/ni:17.2f}")
PY
