#!/usr/bin/env bash
# Decodes one large animated GIF (100 frames of 800 x 600, made by ImageMagick from a camera-like
# photo that moves a little every frame) to its last frame composed over the ones before it, as the
# viewer loads an animation, and writes that one frame as an 8-bit PPM: ours asked for frame 99 by
# number (glimmerbench gif 99), "vips copy FILE[page=99] OUT.ppm" and "convert FILE -coalesce -delete
# 0--2 OUT.ppm" (every frame composed, the last written). Also the last frame found by counting the
# frames first (glimmerbench gif all: the file is walked twice) and the first frame alone, as a
# thumbnail reads it (ours only).
# Whole processes alternated, pinned to the same cores with the same thread count
# (bench/benchcompare.py); and in memory (gif_bench: the same loads, the file in the page cache, the
# process started).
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
gif = f"{work}/anim100.gif"
out = {who: f"{work}/gif-{who}.ppm" for who in ("ours", "vips", "convert")}
print(f"file: {gif} ({os.path.getsize(gif) / 1e6:.1f} MB); each side writes frame 99 composed as an 8-bit PPM")
r = compare(report, [
    ("last frame composed", "BM_GifAllFrames", [ours, "gif", "99", gif, out["ours"]],
     [("vips copy FILE[page=99] OUT.ppm", ["vips", "copy", gif + "[page=99]", out["vips"]]),
      ("convert -coalesce -delete 0--2", ["convert", gif, "-coalesce", "-delete", "0--2", out["convert"]])]),
    ("last frame, counted first", None, [ours, "gif", "all", gif, out["ours"]], []),
    ("first frame", "BM_GifFirstFrame", [ours, "gif", "first", gif, out["ours"]], []),
], width=22)
for path in out.values():
    os.remove(path)
every = r["last frame composed"]
fastest = min(t for name, t in every.items() if name != "ours")
print(f"ours / faster tool, whole processes: {every['ours'] / fastest:.2f}"
      f" ({'not slower' if every['ours'] <= fastest else 'slower'})")
PY
