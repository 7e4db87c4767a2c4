#!/usr/bin/env bash
# Scales 40 camera-like 6000 x 4000 photos to fit 1920 pixels and writes them as JPEG with the copy
# command's resize run, beside "vipsthumbnail -s 1920" and ImageMagick's "convert -resize 1920x", all
# on the same files in one run. Ours decodes each photo at full size with the accurate transform and
# scales with Lanczos3 (the copy keeps full quality); vipsthumbnail shrinks while decoding.
# Ours runs as a whole process (glimmerbench-app copyresize: the file task over all 40 files, the copies
# placed into a fresh folder), alternated with the tools, each of them one process for all 40 files
# (convert as mogrify, which writes each result beside the others into a folder).
#   bench/copyresize_compare.sh [-h] [BUILD_DIR] [WORK_DIR]
# BUILD_DIR defaults to build/release (a Release build without sanitizers); WORK_DIR to build/bench,
# where make-bench-photos makes the photos.
set -euo pipefail
# shellcheck source=bench/benchsetup.sh
source "$(dirname "$0")/benchsetup.sh" "$@"
bench_needs "vipsthumbnail (libvips-tools) and mogrify (imagemagick)" vipsthumbnail mogrify
bench_photos 40
bench_build glimmerbench-app
json=""
ours=$ours_app

bench_table <<'PY'
import glob, os, shutil, sys
from benchcompare import compare
report, work, ours = sys.argv[1:4]
photos = sorted(glob.glob(os.path.join(work, "photos", "IMG_*.JPG")))[:40]
out = os.path.join(work, "resized")
# Ours never writes over a file: each run starts from an empty folder.
fresh = ["sh", "-c", f'rm -rf "{out}/ours" && mkdir -p "{out}/ours" "{out}/vips" "{out}/magick" && exec "$0" "$@"']
print(f"{len(photos)} photos of 6000 x 4000 to 1920 x 1280 JPEG, all in one process for each tool")
compare(report, [
    ("resize 40 photos to 1920", None, fresh + [ours, "copyresize", "1920", f"{out}/ours"] + photos,
     [("vipsthumbnail -s 1920", ["vipsthumbnail", "-s", "1920", "-o", os.path.join(out, "vips", "%s.jpg")] + photos),
      ("mogrify -resize 1920x", ["mogrify", "-path", os.path.join(out, "magick"), "-resize", "1920x"] + photos)]),
], width=24)
PY
