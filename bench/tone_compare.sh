#!/usr/bin/env bash
# Brightness, contrast and saturation of a 6000 x 4000 photo: ours (tone_bench) beside ImageMagick
# ("-brightness-contrast 10x20 -modulate 100,130"), with the times and the ratios.
#   bench/tone_compare.sh [BUILD_DIR] [PPM]
# BUILD_DIR: a Release build without sanitizers (default build/release). PPM: the photo (default: the
# benchmark's own 6000 x 4000 picture, written once by ImageMagick from a gradient).
# Ours: median of 5 repetitions in memory. ImageMagick: best of 5 runs of the whole process, and
# "net", the same minus a run that only reads the photo and writes nothing.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/release}
photo=${2:-$root/build/bench-tone/photo.ppm}
command -v convert >/dev/null || { echo "needs ImageMagick's convert" >&2; exit 2; }
if [ ! -f "$photo" ]; then
  mkdir -p "$(dirname "$photo")"
  convert -size 6000x4000 plasma:fractal -depth 8 "$photo"
fi
cmake --build "$build" --target tone_bench >/dev/null
json=$(mktemp)
trap 'rm -f "$json"' EXIT
GLIMMER_BENCH_PPM=$photo "$build/bench/tone_bench" --benchmark_repetitions=5 \
  --benchmark_report_aggregates_only=true --benchmark_format=json >"$json"
PYTHONPATH="$root/bench" python3 - "$json" "$photo" <<'PY'
import sys
from benchcompare import best, median_runs, seconds
report, photo = sys.argv[1:3]
ours = median_runs(report)
base = best(["convert", photo, "null:"])
print(f"photo: {photo}; ImageMagick read only: {base*1e3:.1f} ms")
for title, bench, args in [("brightness/contrast/saturation", "BM_BrightnessContrastSaturation",
                            ["-brightness-contrast", "10x20", "-modulate", "100,130"]),
                           ("saturation", "BM_AdjustSaturation", ["-modulate", "100,130"])]:
    o = seconds(ours[bench])
    m = best(["convert", photo] + args + ["null:"])
    n = max(m - base, 1e-6)
    print(f"{title:32} ours {o*1e3:8.1f} ms  ImageMagick {m*1e3:8.1f} ms (net {n*1e3:8.1f} ms)"
          f"  ours/IM {o/m:5.2f}  ours/IM(net) {o/n:5.2f}")
PY
