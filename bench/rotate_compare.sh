#!/usr/bin/env bash
# Rotates one 6000 x 4000 camera-like photo with our rotation (rotate_bench), "vips rot" / "vips
# rotate" and ImageMagick's "convert -rotate", side by side in one run, all on all cores, and prints
# the times and the ratios:
#   - a quarter turn (vips rot d90, convert -rotate 90): exact pixel moves everywhere;
#   - a free rotation by 17 degrees: ours by three shears (ierFast, the same method as convert
#     -rotate), by bilinear inverse mapping (ierBilinear, the same as vips rotate's default
#     interpolator) and by bicubic inverse mapping (ierBicubic, vips rotate --interpolate bicubic).
#   bench/rotate_compare.sh [BUILD_DIR] [WORK_DIR]
# BUILD_DIR defaults to build/rot-rel (a Release build without sanitizers); WORK_DIR to
# build/bench-rotate, where the photo is made by make-bench-photos and written once as a binary PPM
# (our input and convert's) and a .v file (vips' own uncompressed format, mapped, not decoded).
#
# What is timed: ours, only the rotation of pixels already in memory (median of 5 repetitions).
# The tools run as processes, best of 5: the whole run, and "net", the whole run minus a baseline
# run that opens the same input and writes a 16 x 16 crop (process start, reading the header, and
# for convert the full PPM decode, since ImageMagick reads the whole picture first).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/rot-rel}
work=${2:-$root/build/bench-rotate}
mkdir -p "$work"
command -v vips >/dev/null && command -v convert >/dev/null || { echo "needs vips (libvips-tools) and convert (imagemagick)" >&2; exit 2; }
if [ ! -s "$work/photo.ppm" ] || [ ! -s "$work/photo.v" ]; then
  "$root/../shared/tools/make-bench-photos" "$work/jpeg" 1
  convert "$work/jpeg/IMG_0001.JPG" "$work/photo.ppm"
  vips copy "$work/photo.ppm" "$work/photo.v"
fi
cmake --build "$build" --target rotate_bench >/dev/null

json=$(mktemp)
trap 'rm -f "$json"' EXIT
GLIMMER_BENCH_PPM=$work/photo.ppm "$build/bench/rotate_bench" --benchmark_repetitions=5 \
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
im_rotate = ["convert", ppm, "-rotate", "17", out_ppm]
cases = [
    ("quarter turn", "BM_QuarterTurn",
     ["vips", "rot", v, out_v, "d90"], ["convert", ppm, "-rotate", "90", out_ppm]),
    ("17 degrees, shears (ierFast)", "BM_Rotate17Shear", ["vips", "rotate", v, out_v, "17"], im_rotate),
    ("17 degrees, bilinear", "BM_Rotate17Bilinear", ["vips", "rotate", v, out_v, "17"], im_rotate),
    ("17 degrees, bicubic", "BM_Rotate17Bicubic",
     ["vips", "rotate", v, out_v, "17", "--interpolate", "bicubic"], im_rotate),
]
print(f"cores: {os.cpu_count()}; tool baselines (start, open, 16x16 crop): vips {vips_base*1e3:.0f} ms, "
      f"convert {im_base*1e3:.0f} ms")
print(f"{'case':30} {'ours':>8} {'vips':>8} {'net':>8} {'convert':>8} {'net':>8}  ours/vips(net)  ours/convert(net)")
for title, bench, vcmd, icmd in cases:
    o = ours.get(bench, float("nan"))
    tv, ti = best(vcmd), best(icmd)
    nv, ni = max(tv - vips_base, 1e-6), max(ti - im_base, 1e-6)
    print(f"{title:30} {o*1e3:7.1f}ms {tv*1e3:7.1f}ms {nv*1e3:7.1f}ms {ti*1e3:7.1f}ms {ni*1e3:7.1f}ms"
          f"  {o/nv:13.2f}  {o/ni:17.2f}")
PY
