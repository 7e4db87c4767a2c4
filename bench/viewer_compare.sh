#!/usr/bin/env bash
# The viewer's next image when it was not prefetched: a camera-like 6000 x 4000 JPEG decoded through
# the viewer's prefetch cache to fit 1920 x 1920 (the JPEG decoded at half size, then a nearest-pixel
# fit), beside the same work by vips: "vips resize FILE[shrink=2] OUT 0.64 --kernel nearest" (the
# JPEG decoded at half size, 3000 x 2000, then a nearest-pixel scale to 1920 x 1280); both write a PPM
# of the same size, pinned to the same cores with the same thread count (bench/benchcompare.py). The
# JPEG transforms differ: ours uses the fast one. Then the time the viewer waits for a picture that
# the cache has prefetched (ours only, in the driver), and the viewer window's next photo from the key
# press to the painted frame, prefetched and not (a 1920 x 1080 window, offscreen).
#   bench/viewer_compare.sh [-h] [BUILD_DIR] [WORK_DIR]
# BUILD_DIR defaults to build/release (a Release build without sanitizers); WORK_DIR to build/bench,
# where make-bench-photos makes the photos.
set -euo pipefail
# shellcheck source=bench/benchsetup.sh
source "$(dirname "$0")/benchsetup.sh" "$@"
bench_needs "vips (libvips-tools)" vips
bench_photos 10
bench_build glimmerbench-app

PYTHONPATH=$root/bench python3 - "" "$work" "$ours_app" <<'PY'
import glob, os, subprocess, sys
from benchcompare import compare, pinned
report, work, ours = sys.argv[1:4]
photos = sorted(glob.glob(os.path.join(work, "photos", "IMG_*.JPG")))[:10]
photo = photos[0]
print("one 6000 x 4000 photo, fitted into 1920 x 1920, written as PPM")
ours_steps = [ours, "viewer", "decode", "1920", "1920", photo, os.path.join(work, "viewer.ppm")]
vips_steps = ["vips", "resize", photo + "[shrink=2]", os.path.join(work, "vips-viewer.ppm"), "0.64",
              "--kernel", "nearest"]
compare(None, [("Viewer decode, not prefetched", None, ours_steps,
                [("vips resize [shrink=2] nearest", vips_steps)])], width=30)
print(subprocess.run(pinned([ours, "viewer", "prefetched", "1920", "1080"] + photos), check=True,
                     capture_output=True, text=True).stdout.strip())
print(subprocess.run(pinned([ours, "viewernext", "1920", "1080"] + photos), check=True,
                     capture_output=True, text=True).stdout.strip())
PY
