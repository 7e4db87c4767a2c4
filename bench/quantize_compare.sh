#!/usr/bin/env bash
# Reduces one 6000 x 4000 camera-like photo to 256 colours with our median cut and neural-net
# quantizers (quantize_bench) and with ImageMagick's "convert -colors 256" (its default dithering, and
# +dither), side by side in one run, and prints times, ratios and each result's PSNR against the photo.
#   bench/quantize_compare.sh [BUILD_DIR] [WORK_DIR]
# BUILD_DIR defaults to build/release (a Release build without sanitizers); WORK_DIR to
# build/bench-quantize, where the photo is made by make-bench-photos and written once as a binary PPM
# (our input and convert's).
#
# What is timed: ours, building the palette and finding the index of every pixel of a picture already
# in memory, one thread (median of 3 repetitions). convert runs as a process, best of 3: the whole run,
# and "net", the whole run minus a baseline run that reads the same PPM and writes a 16 x 16 crop
# (process start and the PPM decode). convert also writes the mapped picture; we only fill an index
# buffer.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/release}
work=${2:-$root/build/bench-quantize}
mkdir -p "$work"
command -v convert >/dev/null && command -v compare >/dev/null || { echo "needs convert and compare (imagemagick)" >&2; exit 2; }
if [ ! -s "$work/photo.ppm" ]; then
  "$root/../shared/tools/make-bench-photos" "$work/jpeg" 1
  convert "$work/jpeg/IMG_0001.JPG" "$work/photo.ppm"
fi
cmake --build "$build" --target quantize_bench >/dev/null

json=$(mktemp)
trap 'rm -f "$json"' EXIT
GLIMMER_BENCH_PPM=$work/photo.ppm "$build/bench/quantize_bench" --benchmark_repetitions=3 \
  --benchmark_filter='^BM_(MedianCut256|NeuQuant256)(PaletteOnly)?/' \
  --benchmark_report_aggregates_only=true --benchmark_format=json >"$json"

PYTHONPATH=$root/bench python3 - "$json" "$work" <<'PY'
import os, subprocess, sys
from benchcompare import best, median_runs, seconds
report, work = sys.argv[1], sys.argv[2]
ppm, out = os.path.join(work, "photo.ppm"), os.path.join(work, "out.ppm")
runs = {name.split("/")[0]: b for name, b in median_runs(report).items()}
ours = {name: seconds(b) for name, b in runs.items()}
psnr = {name: b["psnr"] for name, b in runs.items() if "psnr" in b}
def im_psnr():
    r = subprocess.run(["compare", "-metric", "PSNR", ppm, out, "null:"], capture_output=True, text=True)
    return float(r.stderr.split()[0])
base = best(["convert", ppm, "-crop", "16x16+0+0", out], runs=3)
tools = {}
for title, args in (("convert -colors 256", ["-colors", "256"]), ("convert +dither -colors 256", ["+dither", "-colors", "256"])):
    t = best(["convert", ppm] + args + [out], runs=3)
    tools[title] = (t, max(t - base, 1e-6), im_psnr())
print(f"cores: {os.cpu_count()}; convert baseline (start, PPM decode, 16x16 crop): {base*1e3:.0f} ms")
for title, (t, net, p) in tools.items():
    print(f"{title:30} {t*1e3:8.0f} ms, net {net*1e3:8.0f} ms, PSNR {p:.2f} dB")
print(f"{'ours':30} {'time':>8} {'PSNR':>9}  {'ours/dithered net':>17}  {'ours/+dither net':>16}")
for name, title in (("BM_MedianCut256", "median cut, palette + indexes"), ("BM_NeuQuant256", "neural net, palette + indexes"),
                    ("BM_MedianCut256PaletteOnly", "median cut, palette only"), ("BM_NeuQuant256PaletteOnly", "neural net, palette only")):
    o = ours.get(name, float("nan"))
    p = f"{psnr[name]:6.2f}" if name in psnr else "     -"
    ratios = "  ".join(f"{o/net:17.2f}" for (_, net, _) in tools.values())
    print(f"{title:30} {o*1e3:6.0f} ms {p} dB  {ratios}")
PY
