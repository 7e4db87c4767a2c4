#!/usr/bin/env bash
# Reduces one 6000 x 4000 camera-like photo to 256 colours with our median cut and neural-net
# quantizers, beside ImageMagick's "convert -colors 256" (its default dithering, and +dither), in one
# run, with each result's PSNR against the photo.
# Ours runs as a whole process (glimmerbench quantize: PPM in; palette, the index of every pixel and
# the mapped picture out as PPM, as convert writes its mapped picture), alternated with convert, 3
# rounds; and in memory (quantize_bench: palette and indexes of a picture already in memory, one
# thread; below the table also the palette alone).
#   bench/quantize_compare.sh [-h] [BUILD_DIR] [WORK_DIR]
# BUILD_DIR defaults to build/release (a Release build without sanitizers); WORK_DIR to build/bench,
# where make-bench-photos makes the photo, written once as a binary PPM.
set -euo pipefail
# shellcheck source=bench/benchsetup.sh
source "$(dirname "$0")/benchsetup.sh" "$@"
bench_needs "convert and compare (imagemagick)" convert compare
bench_ppm
GLIMMER_BENCH_PPM=$work/photo.ppm bench_run quantize_bench \
  --benchmark_filter='^BM_(MedianCut256|NeuQuant256)(PaletteOnly)?/'

bench_table <<'PY'
import subprocess, sys
from benchcompare import compare, in_memory, run
report, work, ours = sys.argv[1:4]
ppm, out = f"{work}/photo.ppm", f"{work}/out.ppm"
tools = [("convert -colors 256", ["convert", ppm, "-colors", "256", out]),
         ("convert +dither -colors 256", ["convert", ppm, "+dither", "-colors", "256", out])]
compare(report, [
    ("median cut", "BM_MedianCut256", [ours, "quantize", "mediancut", ppm, out], tools),
    ("neural net", "BM_NeuQuant256", [ours, "quantize", "neuquant", ppm, out], tools),
], width=12, rounds=3)
mem = in_memory(report)
print(f"palette only, in memory: median cut {mem['BM_MedianCut256PaletteOnly']*1e3:.0f} ms, "
      f"neural net {mem['BM_NeuQuant256PaletteOnly']*1e3:.0f} ms")
def psnr(cmd):
    run(cmd)
    r = subprocess.run(["compare", "-metric", "PSNR", ppm, out, "null:"], capture_output=True, text=True)
    return r.stderr.split()[0]
print("PSNR against the photo: " + ", ".join(
    f"{title} {psnr(cmd)} dB" for title, cmd in
    [("ours median cut", [ours, "quantize", "mediancut", ppm, out]),
     ("ours neural net", [ours, "quantize", "neuquant", ppm, out])] + tools))
PY
