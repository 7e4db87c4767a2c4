#!/usr/bin/env bash
# Loads the metadata of 40 camera-like photos with our library (metadata_bench) and, on the same files,
# with "exiv2 -pt" and "exiftool -fast", and prints the times and the ratios.
#   bench/metadata_bench.sh [BUILD_DIR] [PHOTO_DIR]
# BUILD_DIR defaults to build/meta2 (measure with a Release build for numbers worth quoting);
# PHOTO_DIR defaults to build/bench-photos and is filled by make-bench-photos when it is not.
# Ours: the median of 5 repetitions. Each tool gets all files in one run (one process start), best of
# 5 runs, output thrown away.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/meta2}
photos=${2:-$root/build/bench-photos}
count=40

if [ "$(find "$photos" -maxdepth 1 -type f 2>/dev/null | wc -l)" -lt $count ]; then
  "$root/../shared/tools/make-bench-photos" "$photos" $count
fi
command -v exiv2 >/dev/null && command -v exiftool >/dev/null || { echo "needs exiv2 and exiftool" >&2; exit 2; }
cmake --build "$build" --target metadata_bench >/dev/null

json=$(mktemp)
trap 'rm -f "$json"' EXIT
GLIMMER_BENCH_PHOTOS=$photos "$build/bench/metadata_bench" --benchmark_repetitions=5 \
  --benchmark_report_aggregates_only=true --benchmark_format=json >"$json"

PYTHONPATH=$root/bench python3 - "$json" "$photos" <<'PY'
import sys, glob
from benchcompare import best, median_runs, seconds
report, photos = sys.argv[1], sys.argv[2]
files = sorted(glob.glob(photos + "/*"))
ours = {name: seconds(b) for name, b in median_runs(report).items()}
exiv2 = best(["exiv2", "-pt"] + files, check=False)
exiftool = best(["exiftool", "-fast"] + files, check=False)
print(f"{len(files)} photos in {photos}")
for name, secs in sorted(ours.items()):
    print(f"  ours {name:<24} {secs*1000:9.1f} ms   exiv2 -pt / ours = {exiv2/secs:7.1f}   exiftool -fast / ours = {exiftool/secs:7.1f}")
# the tools' fixed cost (process start, loading their tables), measured on one file
exiv2One = best(["exiv2", "-pt", files[0]], check=False)
exiftoolOne = best(["exiftool", "-fast", files[0]], check=False)
print(f"  exiv2 -pt                     {exiv2*1000:9.1f} ms   (one file: {exiv2One*1000:.1f} ms)")
print(f"  exiftool -fast                {exiftool*1000:9.1f} ms   (one file: {exiftoolOne*1000:.1f} ms)")
PY
