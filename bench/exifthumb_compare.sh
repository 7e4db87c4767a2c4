#!/usr/bin/env bash
# Loads the Exif thumbnails of 40 camera-like 6000 x 4000 photos with our JPEG reader, beside
# "exiftool -b -ThumbnailImage" (copies the embedded JPEG's bytes out) and "vipsthumbnail" (a
# 160-pixel thumbnail by shrink-on-load: a 1/8 decode of the main image, the fastest thing a user
# would pick that does not rely on the embedded preview), all on the same files in one run.
# Ours runs as a whole process (glimmerbench exifthumb: every file's thumbnail decoded and written as
# a PPM), alternated with the tools, each of them one process for all 40 files; and in memory
# (exifthumb_bench: opening each file and delivering its thumbnail as a bitmap).
#   bench/exifthumb_compare.sh [-h] [BUILD_DIR] [WORK_DIR]
# BUILD_DIR defaults to build/release (a Release build without sanitizers); WORK_DIR to build/bench,
# where make-bench-photos makes the photos.
set -euo pipefail
# shellcheck source=bench/benchsetup.sh
source "$(dirname "$0")/benchsetup.sh" "$@"
bench_needs "exiftool (libimage-exiftool-perl) and vipsthumbnail (libvips-tools)" exiftool vipsthumbnail
bench_photos 40
GLIMMER_BENCH_EXIFDIR=$work/photos bench_run exifthumb_bench
mkdir -p "$work/thumbs"

bench_table <<'PY'
import glob, os, sys
from benchcompare import compare
report, work, ours = sys.argv[1:4]
photos = sorted(glob.glob(os.path.join(work, "photos", "IMG_*.JPG")))[:40]
out = os.path.join(work, "thumbs")
print(f"{len(photos)} photos of 6000 x 4000, all in one process for each tool")
compare(report, [
    ("Exif thumbnails", "BM_ExifThumbnailLoad", [ours, "exifthumb", out] + photos,
     [("exiftool -b -ThumbnailImage", ["exiftool", "-q", "-b", "-ThumbnailImage"] + photos),
      ("vipsthumbnail 160x120", ["vipsthumbnail", "--size", "160x120", "-o", os.path.join(out, "%s.jpg")] + photos)]),
], width=16)
PY
