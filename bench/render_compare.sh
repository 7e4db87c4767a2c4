#!/usr/bin/env bash
# Draws one 6000 x 4000 camera-like photo scaled to 1920 x 1080 with our renderer (render_bench:
# Lanczos3 resampling, then drawn onto a 24-bit canvas), beside "vips resize", "vipsthumbnail" and
# ImageMagick's "convert -resize 1920x1080!" in one run, all on all cores, without and with an alpha
# channel, and prints the times and the ratios. With alpha, ours blends onto the canvas; vips
# resizes then flattens over the same background (two processes), convert resizes and flattens in
# one; vipsthumbnail resizes only (it premultiplies the alpha and keeps it).
#   bench/render_compare.sh [BUILD_DIR] [WORK_DIR]
# BUILD_DIR defaults to build/release (a Release build without sanitizers); WORK_DIR to
# build/bench-render, where the photo is made by make-bench-photos, an alpha channel (a radial fade)
# by convert, and both are written once as binary PPM/PGM (our input), PPM/PAM (convert's) and .v
# files (vips' own uncompressed format, mapped, not decoded).
#
# What is timed: ours, only the drawing of pixels already in memory (median of 5 repetitions). The
# tools run as processes, best of 5: the whole run, and "net", the whole run minus a baseline run
# per process that opens the same input and writes a 16 x 16 crop (process start, reading the
# header, and for convert the full decode, since ImageMagick reads the whole picture first).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/release}
work=${2:-$root/build/bench-render}
mkdir -p "$work"
for tool in vips vipsheader vipsthumbnail convert identify; do
  command -v $tool >/dev/null || { echo "needs vips and vipsthumbnail (libvips-tools) and convert (imagemagick)" >&2; exit 2; }
done
if [ ! -s "$work/photoa.v" ] || [ ! -s "$work/photoa.pam" ]; then
  "$root/../shared/tools/make-bench-photos" "$work/jpeg" 1
  convert "$work/jpeg/IMG_0001.JPG" "$work/photo.ppm"
  size=$(identify -format "%wx%h" "$work/photo.ppm")
  convert -size "$size" radial-gradient:white-black -depth 8 "$work/alpha.pgm"
  convert "$work/photo.ppm" "$work/alpha.pgm" -alpha off -compose CopyOpacity -composite "PAM:$work/photoa.pam"
  vips copy "$work/photo.ppm" "$work/photo.v"
  vips copy "$work/alpha.pgm" "$work/alpha.v"
  vips bandjoin "$work/photo.v $work/alpha.v" "$work/photoa.v"
fi
cmake --build "$build" --target render_bench >/dev/null

json=$(mktemp)
trap 'rm -f "$json"' EXIT
GLIMMER_BENCH_PPM=$work/photo.ppm GLIMMER_BENCH_ALPHA=$work/alpha.pgm "$build/bench/render_bench" \
  --benchmark_repetitions=5 --benchmark_report_aggregates_only=true --benchmark_format=json >"$json"

PYTHONPATH=$root/bench python3 - "$json" "$work" <<'PY'
import os, subprocess, sys
from benchcompare import best, median_runs, seconds
report, work = sys.argv[1], sys.argv[2]
f = lambda name: os.path.join(work, name)
w, h = (int(subprocess.check_output(["vipsheader", "-f", field, f("photo.v")])) for field in ("width", "height"))
hs, vs = f"{1920 / w:.10f}", f"{1080 / h:.10f}"
ours = {name.split("/")[0]: seconds(b) for name, b in median_runs(report).items()}
base = {
    "vips": best(["vips", "crop", f("photo.v"), f("out.v"), "0", "0", "16", "16"]),
    "vipsa": best(["vips", "crop", f("photoa.v"), f("outa.v"), "0", "0", "16", "16"]),
    "im": best(["convert", f("photo.ppm"), "-crop", "16x16+0+0", f("out.ppm")]),
    "ima": best(["convert", f("photoa.pam"), "-crop", "16x16+0+0", f("out.ppm")]),
}
bg = "40 90 160"
def run(cmds, baseline):
    """Best total of the processes, and that total minus one baseline per process."""
    total = sum(best(c) for c in cmds)
    return total, max(total - baseline * len(cmds), 1e-6)
cases = [
    ("Lanczos3, opaque", "BM_CanvasLanczos3",
     [["vips", "resize", f("photo.v"), f("small.v"), hs, "--vscale", vs, "--kernel", "lanczos3"]], base["vips"],
     [["vipsthumbnail", f("photo.v"), "-s", "1920x1080!", "-o", f("thumb.v")]], base["vips"],
     [["convert", f("photo.ppm"), "-filter", "Lanczos", "-resize", "1920x1080!", f("out.ppm")]], base["im"]),
    ("Lanczos3, alpha over background", "BM_CanvasLanczos3Alpha",
     [["vips", "resize", f("photoa.v"), f("smalla.v"), hs, "--vscale", vs, "--kernel", "lanczos3"],
      ["vips", "flatten", f("smalla.v"), f("flat.v"), "--background", bg]], base["vipsa"],
     [["vipsthumbnail", f("photoa.v"), "-s", "1920x1080!", "-o", f("thumba.v")]], base["vipsa"],
     [["convert", f("photoa.pam"), "-filter", "Lanczos", "-resize", "1920x1080!", "-background",
       "rgb(40,90,160)", "-flatten", f("out.ppm")]], base["ima"]),
]
print(f"cores: {os.cpu_count()}; picture {w} x {h} to 1920 x 1080; tool baselines (start, open, 16x16 crop): "
      f"vips {base['vips']*1e3:.0f}/{base['vipsa']*1e3:.0f} ms, convert {base['im']*1e3:.0f}/{base['ima']*1e3:.0f} ms "
      "(opaque/alpha)")
print(f"{'case':32} {'ours':>8} {'vips':>8} {'net':>8} {'vthumb':>8} {'net':>8} {'convert':>8} {'net':>8}"
      "  ours/vips  ours/vthumb  ours/convert (net)")
for title, bench, vc, vb, tc, tb, ic, ib in cases:
    o = ours.get(bench, float("nan"))
    tv, nv = run(vc, vb)
    tt, nt = run(tc, tb)
    ti, ni = run(ic, ib)
    print(f"{title:32} {o*1e3:7.1f}ms {tv*1e3:7.1f}ms {nv*1e3:7.1f}ms {tt*1e3:7.1f}ms {nt*1e3:7.1f}ms "
          f"{ti*1e3:7.1f}ms {ni*1e3:7.1f}ms  {o/nv:9.2f}  {o/nt:11.2f}  {o/ni:12.2f}")
for title, bench in (("nearest pixel, opaque (ours only)", "BM_CanvasNearest"),
                     ("nearest pixel, alpha (ours only)", "BM_CanvasNearestAlpha")):
    print(f"{title:32} {ours.get(bench, float('nan'))*1e3:7.1f}ms")
PY
