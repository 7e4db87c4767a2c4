#!/usr/bin/env bash
# Draws one 6000 x 4000 camera-like photo scaled to 1920 x 1080 with our renderer (Lanczos3
# resampling, then drawn onto a 24-bit canvas), beside "vips resize", "vipsthumbnail" and
# ImageMagick's "convert -resize 1920x1080!" in one run, all on all cores, without and with an alpha
# channel (a radial fade). With alpha, ours blends onto the canvas; vips resizes then flattens over
# the same background (two processes, timed together), convert resizes and flattens in one;
# vipsthumbnail resizes only (it premultiplies the alpha and keeps it).
# Ours runs as a whole process (glimmerbench render: PPM and PGM in, the canvas out as PPM),
# alternated with the tools (vips maps its own uncompressed .v files and writes one; convert reads
# PPM/PAM and writes PPM); and in memory (render_bench: only the drawing of pixels already in memory).
#   bench/render_compare.sh [-h] [BUILD_DIR] [WORK_DIR]
# BUILD_DIR defaults to build/release (a Release build without sanitizers); WORK_DIR to build/bench,
# where make-bench-photos makes the photo and convert the alpha channel, both written once as binary
# PPM/PGM (our input), PAM (convert's) and .v files (vips').
set -euo pipefail
# shellcheck source=bench/benchsetup.sh
source "$(dirname "$0")/benchsetup.sh" "$@"
bench_needs "vips, vipsheader and vipsthumbnail (libvips-tools) and convert (imagemagick)" vips vipsheader vipsthumbnail convert identify
bench_vips_photo
if [ ! -s "$work/photoa.v" ] || [ ! -s "$work/photoa.pam" ]; then
  size=$(identify -format "%wx%h" "$work/photo.ppm")
  convert -size "$size" radial-gradient:white-black -depth 8 "$work/alpha.pgm"
  convert "$work/photo.ppm" "$work/alpha.pgm" -alpha off -compose CopyOpacity -composite "PAM:$work/photoa.pam"
  vips copy "$work/alpha.pgm" "$work/alpha.v"
  vips bandjoin "$work/photo.v $work/alpha.v" "$work/photoa.v"
fi
GLIMMER_BENCH_PPM=$work/photo.ppm GLIMMER_BENCH_ALPHA=$work/alpha.pgm bench_run render_bench

bench_table <<'PY'
import subprocess, sys
from benchcompare import compare
report, work, ours = sys.argv[1:4]
f = lambda name: f"{work}/{name}"
w, h = (int(subprocess.check_output(["vipsheader", "-f", field, f("photo.v")])) for field in ("width", "height"))
hs, vs = f"{1920 / w:.10f}", f"{1080 / h:.10f}"
resize = lambda src, dst: ["vips", "resize", f(src), f(dst), hs, "--vscale", vs, "--kernel", "lanczos3"]
print(f"picture {w} x {h} to 1920 x 1080")
compare(report, [
    ("Lanczos3, opaque", "BM_CanvasLanczos3", [ours, "render", "lanczos3", f("photo.ppm"), f("out.ppm")],
     [("vips resize", resize("photo.v", "small.v")),
      ("vipsthumbnail", ["vipsthumbnail", f("photo.v"), "-s", "1920x1080!", "-o", f("thumb.v")]),
      ("convert -resize", ["convert", f("photo.ppm"), "-filter", "Lanczos", "-resize", "1920x1080!", f("out.ppm")])]),
    ("Lanczos3, alpha over background", "BM_CanvasLanczos3Alpha",
     [ours, "render", "lanczos3", f("photo.ppm"), f("alpha.pgm"), f("out.ppm")],
     [("vips resize + flatten", [resize("photoa.v", "smalla.v"),
                                 ["vips", "flatten", f("smalla.v"), f("flat.v"), "--background", "40 90 160"]]),
      ("vipsthumbnail", ["vipsthumbnail", f("photoa.v"), "-s", "1920x1080!", "-o", f("thumba.v")]),
      ("convert -resize -flatten", ["convert", f("photoa.pam"), "-filter", "Lanczos", "-resize", "1920x1080!",
                                    "-background", "rgb(40,90,160)", "-flatten", f("out.ppm")])]),
    ("nearest pixel, opaque", "BM_CanvasNearest", [ours, "render", "nearest", f("photo.ppm"), f("out.ppm")], []),
    ("nearest pixel, alpha", "BM_CanvasNearestAlpha",
     [ours, "render", "nearest", f("photo.ppm"), f("alpha.pgm"), f("out.ppm")], []),
], width=32)
PY
