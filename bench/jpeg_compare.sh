#!/usr/bin/env bash
# Decodes one 6000 x 4000 camera-like JPEG with our reader (jpeg_bench) and with the library's own
# command-line decoder, side by side in one run, and prints the times and the ratios:
#   - the full decode (ours: ISLOW into 24-bit rows; "djpeg -dct int"), ours once into a fresh bitmap
#     and once into a bitmap of the same size kept from the decode before (djpeg keeps no image: it
#     passes each row on, so the fresh bitmap's 72 MB of first-touched memory is a cost only ours has);
#   - the 1/8 decode with the fast integer transform (ours: ioJPEG_EIGHTH + ioJPEG_IFAST;
#     "djpeg -dct fast -scale 1/8").
#   bench/jpeg_compare.sh [BUILD_DIR] [WORK_DIR]
# BUILD_DIR defaults to build/release (a Release build without sanitizers); WORK_DIR to build/bench-jpeg,
# where make-bench-photos makes the photo.
#
# Ours: median of 5 repetitions, decoding from memory. djpeg: best of 5 runs of the whole process,
# writing its PPM to /dev/null, and "net", the same minus a baseline run that only reads the header
# ("djpeg -scale 1/8" of a 16 x 16 JPEG: process start and library set-up).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/release}
work=${2:-$root/build/bench-jpeg}
mkdir -p "$work"
command -v djpeg >/dev/null && command -v cjpeg >/dev/null || { echo "needs djpeg and cjpeg (libjpeg-turbo-progs)" >&2; exit 2; }
photo=$(find "$work/jpeg" -maxdepth 1 -type f -iname '*.jpg' 2>/dev/null | head -1 || true)
if [ -z "$photo" ]; then
  "$root/../shared/tools/make-bench-photos" "$work/jpeg" 1
  photo=$(find "$work/jpeg" -maxdepth 1 -type f -iname '*.jpg' | head -1)
fi
printf 'P6 16 16 255\n%768s' '' | cjpeg > "$work/tiny.jpg"
cmake --build "$build" --target jpeg_bench >/dev/null

json=$(mktemp)
trap 'rm -f "$json"' EXIT
GLIMMER_BENCH_JPEG=$photo "$build/bench/jpeg_bench" --benchmark_repetitions=5 \
  --benchmark_report_aggregates_only=true --benchmark_format=json >"$json"

python3 - "$json" "$photo" "$work/tiny.jpg" <<'PY'
import json, subprocess, sys, time
report, photo, tiny = sys.argv[1:4]
ours = {}
for b in json.load(open(report))["benchmarks"]:
    if b.get("aggregate_name") == "median":
        ours[b["run_name"].split("/")[0]] = b["real_time"] / {"ns": 1e9, "us": 1e6, "ms": 1e3, "s": 1.0}[b["time_unit"]]
def best(cmd, runs=5):
    t = []
    for _ in range(runs):
        s = time.perf_counter()
        subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
        t.append(time.perf_counter() - s)
    return min(t)
base = best(["djpeg", "-scale", "1/8", "-outfile", "/dev/null", tiny])
print(f"photo: {photo}; djpeg baseline (process start, 16 x 16 file): {base*1e3:.1f} ms")
print(f"{'case':28} {'ours':>9} {'djpeg':>9} {'net':>9}  ours/djpeg  ours/djpeg(net)")
for title, bench, args in [("full decode", "BM_DecodeFull", ["-dct", "int"]),
                           ("full decode, same bitmap", "BM_DecodeFullSameBitmap", ["-dct", "int"]),
                           ("1/8 decode, fast transform", "BM_DecodeEighthFast", ["-dct", "fast", "-scale", "1/8"])]:
    o = ours[bench]
    d = best(["djpeg"] + args + ["-outfile", "/dev/null", photo])
    n = max(d - base, 1e-6)
    print(f"{title:28} {o*1e3:8.1f}ms {d*1e3:8.1f}ms {n*1e3:8.1f}ms  {o/d:10.2f}  {o/n:15.2f}")
PY
