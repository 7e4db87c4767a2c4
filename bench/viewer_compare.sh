#!/usr/bin/env bash
# The viewer's next image when it was not prefetched: a camera-like 6000 x 4000 JPEG decoded through
# the viewer's prefetch cache to fit 1920 x 1920 (the scaled JPEG decode with the fast transform, then
# a nearest-pixel fit), beside "vipsthumbnail -s 1920" (shrink-on-load, then its own resize) of the
# same file; both write a PPM of the same size. Then the time the viewer waits for a picture that
# the cache has prefetched (ours only, in the driver), and the viewer window's next photo from the key
# press to the painted frame, prefetched and not (a 1920 x 1080 window, offscreen).
#   bench/viewer_compare.sh [-h] [BUILD_DIR] [WORK_DIR]
# BUILD_DIR defaults to build/release (a Release build without sanitizers); WORK_DIR to build/bench,
# where make-bench-photos makes the photos.
set -euo pipefail
# shellcheck source=bench/benchsetup.sh
source "$(dirname "$0")/benchsetup.sh" "$@"
bench_needs "vipsthumbnail (libvips-tools)" vipsthumbnail
bench_photos 10
bench_build glimmerbench

PYTHONPATH=$root/bench python3 - "" "$work" "$ours" <<'PY'
import glob, os, subprocess, sys
from benchcompare import alternate_cpu, compare
report, work, ours = sys.argv[1:4]
photos = sorted(glob.glob(os.path.join(work, "photos", "IMG_*.JPG")))[:10]
photo = photos[0]
print("one 6000 x 4000 photo, fitted into 1920 x 1920, written as PPM")
ours_steps = [ours, "viewer", "decode", "1920", "1920", photo, os.path.join(work, "viewer.ppm")]
vips_steps = ["vipsthumbnail", "-s", "1920", "-o", os.path.join(work, "vips-viewer.ppm"), photo]
compare(None, [("Viewer decode, not prefetched", None, ours_steps, [("vipsthumbnail -s 1920", vips_steps)])], width=30)
cpu = alternate_cpu({"ours": ours_steps, "vipsthumbnail": vips_steps})
print("processor seconds: ours %.3f, vipsthumbnail %.3f, ratio %.3g"
      % (cpu["ours"][1], cpu["vipsthumbnail"][1], cpu["ours"][1] / cpu["vipsthumbnail"][1]))
print(subprocess.run([ours, "viewer", "prefetched", "1920", "1080"] + photos, check=True,
                     capture_output=True, text=True).stdout.strip())
print(subprocess.run([ours, "viewernext", "1920", "1080"] + photos, check=True,
                     capture_output=True, text=True).stdout.strip())
PY
