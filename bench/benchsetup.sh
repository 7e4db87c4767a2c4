# shellcheck shell=bash
# Sourced by every comparison script (bench/<name>_compare.sh) before anything else:
#   source "$(dirname "$0")/benchsetup.sh" "$@"
# With -h or --help it prints the calling script's opening comment and exits. Otherwise it sets
#   root   the checkout,
#   build  the first argument, default build/release (a Release build without sanitizers),
#   work   the second argument, default build/bench: the bench photos and the files made from them,
#   ours   the whole-process driver of the picture commands, $build/bench/glimmerbench,
#   ours_app  the driver of the commands that run the program (bench/appcommands.h),
#          $build/bench/glimmerbench-app (glimmerbench hands those commands over to it),
# and gives the functions below. The photos are made by make-bench-photos of the shared folder, found
# as the tests find the corpus: $GLIMMER_CORPUS/../tools, ../shared/tools beside the checkout, or
# /work/shared/tools.
for arg in "$@"; do
  case $arg in
  -h | --help)
    sed -n '2,/^[^#]/{/^#/{s/^# \{0,1\}//;p}}' "$0"
    exit 0
    ;;
  esac
done
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$root/build/release}
work=${2:-$root/build/bench}
ours=$build/bench/glimmerbench
ours_app=$build/bench/glimmerbench-app
mkdir -p "$work"

# bench_needs MESSAGE TOOL...: stops with MESSAGE unless every TOOL is on the PATH.
bench_needs() {
  local message=$1 tool
  shift
  for tool in "$@"; do
    command -v "$tool" >/dev/null || { echo "needs $message" >&2; exit 2; }
  done
}

# bench_photos COUNT: at least COUNT camera-like 6000 x 4000 JPEGs in $work/photos (IMG_0001.JPG ...).
bench_photos() {
  local maker="" dir
  for dir in ${GLIMMER_CORPUS:+"$GLIMMER_CORPUS/../tools"} "$root/../shared/tools" /work/shared/tools; do
    [ -x "$dir/make-bench-photos" ] && { maker=$dir/make-bench-photos; break; }
  done
  if [ "$(find "$work/photos" -maxdepth 1 -name 'IMG_*.JPG' 2>/dev/null | wc -l)" -ge "$1" ]; then return; fi
  if [ -z "$maker" ]; then
    echo "cannot make the bench photos: make-bench-photos not found in \$GLIMMER_CORPUS/../tools," \
      "../shared/tools beside the checkout or /work/shared/tools; set GLIMMER_CORPUS to the shared corpus" \
      "or put $1 camera JPEGs named IMG_0001.JPG ... into $work/photos" >&2
    exit 2
  fi
  "$maker" "$work/photos" "$1" >/dev/null
}

# bench_ppm: $work/photo.ppm, the first bench photo as a binary PPM (our input and convert's).
bench_ppm() {
  bench_photos 1
  [ -s "$work/photo.ppm" ] || convert "$work/photos/IMG_0001.JPG" "$work/photo.ppm"
}

# bench_vips_photo: also $work/photo.v, the same in vips' own uncompressed format (mapped, not decoded).
bench_vips_photo() {
  bench_ppm
  [ -s "$work/photo.v" ] || vips copy "$work/photo.ppm" "$work/photo.v"
}

# bench_plain_tiff: also $work/photo-plain.tif, the same as an uncompressed 8-bit RGB TIFF (tiffcp's
# and tiff2pdf's input).
bench_plain_tiff() {
  bench_vips_photo
  [ -s "$work/photo-plain.tif" ] || vips tiffsave "$work/photo.v" "$work/photo-plain.tif" --compression none --strip
}

# bench_build TARGET...: builds the targets in $build, or stops when there is no build there.
bench_build() {
  [ -f "$build/build.ninja" ] || {
    echo "no build in $build: cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release" >&2
    exit 2
  }
  cmake --build "$build" --target "$@" >/dev/null
}

# bench_run BENCH [ARGS...]: builds the driver and the benchmark BENCH, runs BENCH (with the caller's
# environment, ARGS added; pinned to the cores and given the thread count of bench/benchcompare.py)
# and leaves its medians over 5 repetitions in the JSON file $json.
bench_run() {
  local bench=$1 cores
  shift
  bench_build glimmerbench "$bench"
  json=$(mktemp)
  trap 'rm -f "$json"' EXIT
  cores=$(PYTHONPATH=$root/bench python3 -c 'import benchcompare as b; print(",".join(map(str, b.CORES)))')
  GLIMMER_BENCH_THREADS=$(tr ',' '\n' <<<"$cores" | wc -l) taskset -c "$cores" "$build/bench/$bench" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
    --benchmark_format=json "$@" >"$json"
}

# bench_table <<'PY' ... PY: runs the Python on standard input with benchcompare importable and
# argv[1:] = the report, the work folder, our driver.
bench_table() {
  PYTHONPATH=$root/bench python3 - "$json" "$work" "$ours"
}
