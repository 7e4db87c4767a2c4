#!/usr/bin/env bash
# Decodes one large animated GIF (100 frames of 800 x 600, made by ImageMagick from a camera-like
# photo that moves a little every frame) with ours (gif_bench: every frame composed, as the component
# loads the last frame), with "vips copy FILE[n=-1]" and with "convert FILE -coalesce", side by side in
# one run, and prints the times and ratios (best of 3; the tools' times include their process start).
#   bench/gif_compare.sh [BUILD_DIR] [WORK_DIR]
# BUILD_DIR defaults to build/release (a Release build without sanitizers); WORK_DIR to
# build/bench-gif, where the animation is made once.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/release}
work=${2:-$root/build/bench-gif}
shared=$root/../shared
[ -d "$shared/tools" ] || shared=$root/../../shared  # from a worktree beside the main checkout
mkdir -p "$work"
command -v convert >/dev/null && command -v vips >/dev/null || { echo "needs convert (imagemagick) and vips" >&2; exit 2; }
gif=$work/anim100.gif
if [ ! -s "$gif" ]; then
  "$shared/tools/make-bench-photos" "$work/jpeg" 1
  convert "$work/jpeg/IMG_0001.JPG" -resize '800x600!' "$work/base.ppm"
  mkdir -p "$work/frames"
  for i in $(seq -w 0 99); do
    convert "$work/base.ppm" -roll "+$((10#$i * 8))+$((10#$i * 3))" "$work/frames/f$i.ppm"
  done
  convert -delay 4 -loop 0 "$work"/frames/f*.ppm "$gif"
  rm -rf "$work/frames"
fi
cmake --build "$build" --target gif_bench >/dev/null

json=$work/gif_bench.json
GLIMMER_BENCH_GIF=$gif "$build/bench/gif_bench" --benchmark_repetitions=3 --benchmark_format=json >"$json"

python3 - "$json" "$gif" "$work" <<'PY'
import json, os, subprocess, sys, time
report, gif, work = sys.argv[1:4]
runs = json.load(open(report))["benchmarks"]
def ours(name):
    scale = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}
    times = [b["real_time"] * scale[b["time_unit"]] for b in runs
             if b["name"].split("/")[0] == name and b.get("run_type") == "iteration"]
    return min(times)
def best(cmd, n=3):
    t = []
    for _ in range(n):
        s = time.perf_counter()
        subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        t.append(time.perf_counter() - s)
    return min(t)
out_v = os.path.join(work, "out.v")
tools = {
    "vips copy FILE[n=-1] out.v": best(["vips", "copy", gif + "[n=-1]", out_v]),
    "convert FILE -coalesce null:": best(["convert", gif, "-coalesce", "null:"]),
}
os.remove(out_v)
all_frames, first = ours("BM_GifAllFrames"), ours("BM_GifFirstFrame")
print(f"file: {gif} ({os.path.getsize(gif) / 1e6:.1f} MB), cores: {os.cpu_count()}")
print(f"{'ours, every frame composed':32} {all_frames * 1e3:8.0f} ms")
print(f"{'ours, first frame':32} {first * 1e3:8.0f} ms")
for title, t in tools.items():
    print(f"{title:32} {t * 1e3:8.0f} ms   ours/this {all_frames / t:5.2f}")
fastest = min(tools.values())
print(f"ours / faster tool: {all_frames / fastest:.2f} ({'not slower' if all_frames <= fastest else 'slower'})")
PY
