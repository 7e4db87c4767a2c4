#!/usr/bin/env bash
# Loads the Exif thumbnails of the 40 camera-like 6000 x 4000 photos of make-bench-photos with our
# JPEG reader (exifthumb_bench), beside "exiftool -b -ThumbnailImage" (extracts the embedded JPEG's
# bytes) and "vipsthumbnail" (a 160-pixel thumbnail by shrink-on-load: a 1/8 decode of the main
# image, the fastest thing a user would pick that does not rely on the embedded preview), all on the
# same files in one run, and prints the times and the ratios.
#   bench/exifthumb_compare.sh [BUILD_DIR] [WORK_DIR]
# BUILD_DIR defaults to build/release (a Release build without sanitizers); WORK_DIR to
# build/bench-exifthumb, where make-bench-photos makes the photos.
#
# What is timed, always for all 40 photos: ours, the median of 5 repetitions of opening each file
# and delivering its thumbnail as a bitmap (ours decodes the small embedded JPEG; exiftool only
# copies its bytes). The tools run as one process for all 40 files, best of 5, and "net", the same
# minus a baseline run of the tool on one 16 x 16 JPEG (process start and the tool's set-up).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/release}
work=${2:-$root/build/bench-exifthumb}
mkdir -p "$work"
command -v exiftool >/dev/null && command -v vipsthumbnail >/dev/null && command -v cjpeg >/dev/null ||
  { echo "needs exiftool (libimage-exiftool-perl), vipsthumbnail (libvips-tools) and cjpeg (libjpeg-turbo-progs)" >&2; exit 2; }
"$root/../shared/tools/make-bench-photos" "$work/photos" 40 >/dev/null
printf 'P6 16 16 255\n%768s' '' | cjpeg > "$work/tiny.jpg"
cmake --build "$build" --target exifthumb_bench >/dev/null

json=$(mktemp)
out=$(mktemp -d)
trap 'rm -rf "$json" "$out"' EXIT
GLIMMER_BENCH_EXIFDIR=$work/photos "$build/bench/exifthumb_bench" --benchmark_repetitions=5 \
  --benchmark_report_aggregates_only=true --benchmark_format=json >"$json"

PYTHONPATH=$root/bench python3 - "$json" "$work" "$out" <<'PY'
import glob, os, sys
from benchcompare import best, median_runs, seconds
report, work, out = sys.argv[1:4]
photos = sorted(glob.glob(os.path.join(work, "photos", "*.JPG")))
tiny = os.path.join(work, "tiny.jpg")
ours = {name.split("/")[0]: seconds(b) for name, b in median_runs(report).items()}["BM_ExifThumbnailLoad"]
exiftool = ["exiftool", "-q", "-b", "-ThumbnailImage"]
vips = ["vipsthumbnail", "--size", "160x120", "-o", os.path.join(out, "%s.jpg")]
rows = [("exiftool -b -ThumbnailImage", best(exiftool + photos), best(exiftool + [tiny], check=False)),
        ("vipsthumbnail 160x120", best(vips + photos), best(vips + [tiny]))]
print(f"{len(photos)} photos of 6000 x 4000; ours (median of 5): {ours*1e3:.1f} ms, "
      f"{ours/len(photos)*1e3:.2f} ms a photo")
print(f"{'tool':30} {'tool':>9} {'baseline':>9} {'net':>9}  ours/tool  ours/tool(net)")
for title, t, base in rows:
    net = max(t - base, 1e-6)
    print(f"{title:30} {t*1e3:8.1f}ms {base*1e3:8.1f}ms {net*1e3:8.1f}ms  {ours/t:9.3f}  {ours/net:14.3f}")
PY
