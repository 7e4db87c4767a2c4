#!/usr/bin/env bash
# Decodes one large animated GIF (100 frames of 800 x 600, made by ImageMagick from a camera-like
# photo that moves a little every frame) with ours, with "vips copy FILE[n=-1]" (every frame, written
# as one tall .v file) and with "convert FILE -coalesce null:" (every frame composed), side by side in
# one run. Ours loads the last frame with every frame composed before it, as the viewer loads an
# animation, and the first frame alone, as a thumbnail reads it (no tool beside that one). Ours runs
# as a whole process (glimmerbench gif, writing the frame as a PPM to /dev/null), alternated with the
# tools; and in memory (gif_bench: the same loads, the file in the page cache, the process started).
#   bench/gif_compare.sh [-h] [BUILD_DIR] [WORK_DIR]
# BUILD_DIR defaults to build/release (a Release build without sanitizers); WORK_DIR to build/bench,
# where make-bench-photos makes the photo and the animation is made from it once.
set -euo pipefail
# shellcheck source=bench/benchsetup.sh
source "$(dirname "$0")/benchsetup.sh" "$@"
bench_needs "convert (imagemagick) and vips (libvips-tools)" convert vips
gif=$work/anim100.gif
if [ ! -s "$gif" ]; then
  bench_photos 1
  frames=$(mktemp -d)
  convert "$work/photos/IMG_0001.JPG" -resize '800x600!' "$frames/base.ppm"
  for i in $(seq -w 0 99); do
    convert "$frames/base.ppm" -roll "+$((10#$i * 8))+$((10#$i * 3))" "$frames/f$i.ppm"
  done
  convert -delay 4 -loop 0 "$frames"/f*.ppm "gif:$gif.part"
  mv "$gif.part" "$gif"
  rm -rf "$frames"
fi
GLIMMER_BENCH_GIF=$gif bench_run gif_bench

bench_table <<'PY'
import os, sys
from benchcompare import compare
report, work, ours = sys.argv[1:4]
gif, out_v = f"{work}/anim100.gif", f"{work}/out.v"
print(f"file: {gif} ({os.path.getsize(gif) / 1e6:.1f} MB)")
r = compare(report, [
    ("every frame composed", "BM_GifAllFrames", [ours, "gif", "all", gif, "/dev/null"],
     [("vips copy FILE[n=-1] out.v", ["vips", "copy", gif + "[n=-1]", out_v]),
      ("convert FILE -coalesce null:", ["convert", gif, "-coalesce", "null:"])]),
    ("first frame", "BM_GifFirstFrame", [ours, "gif", "first", gif, "/dev/null"], []),
], width=22)
os.remove(out_v)
every = r["every frame composed"]
fastest = min(t for name, t in every.items() if name != "ours")
print(f"ours / faster tool, whole processes: {every['ours'] / fastest:.2f}"
      f" ({'not slower' if every['ours'] <= fastest else 'slower'})")
PY
