# Sourced by the comparison scripts that run one of our benchmarks beside vips and ImageMagick on the
# 6000 x 4000 bench photo. Sets root, build and work from the calling script's arguments
# ([BUILD_DIR] [WORK_DIR], defaults given by the caller), makes the photo once in the work folder as a
# binary PPM (our input and convert's) and a .v file (vips' own uncompressed format, mapped, not
# decoded), builds the benchmark and writes its medians over 5 repetitions to the JSON file $json.
#   source bench/vipscompare.sh BENCH DEFAULT_BUILD DEFAULT_WORK "$@"
bench=$1
build=${4:-$2}
work=${5:-$3}
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
mkdir -p "$work"
command -v vips >/dev/null && command -v convert >/dev/null || { echo "needs vips (libvips-tools) and convert (imagemagick)" >&2; exit 2; }
if [ ! -s "$work/photo.ppm" ] || [ ! -s "$work/photo.v" ]; then
  "$root/../shared/tools/make-bench-photos" "$work/jpeg" 1
  convert "$work/jpeg/IMG_0001.JPG" "$work/photo.ppm"
  vips copy "$work/photo.ppm" "$work/photo.v"
fi
cmake --build "$build" --target "$bench" >/dev/null

json=$(mktemp)
trap 'rm -f "$json"' EXIT
GLIMMER_BENCH_PPM=$work/photo.ppm "$build/bench/$bench" --benchmark_repetitions=5 \
  --benchmark_report_aggregates_only=true --benchmark_format=json >"$json"
