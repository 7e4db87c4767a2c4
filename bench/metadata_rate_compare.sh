#!/usr/bin/env bash
# Writes one tag, the star rating 3, into 40 camera-like photos with our library, beside
# "exiftool -overwrite_original -Rating=3" and "exiv2 -M 'set Exif.Image.Rating 3'", each on its own
# copy of the photos, in one process for all 40 files; every file is rewritten in place.
# Ours runs as a whole process (glimmerbench rate), alternated with the tools; and in memory
# (metadata_rate_bench: read, rate and write each photo held in memory). Unlike the tools, ours never
# risks a photo: each file is replaced atomically and its new contents are on the disk before it takes
# the file's name; the files are saved as one batch so that those flushes overlap.
#   bench/metadata_rate_compare.sh [-h] [BUILD_DIR] [WORK_DIR]
# BUILD_DIR defaults to build/release (a Release build without sanitizers); WORK_DIR to build/bench,
# where make-bench-photos makes the photos.
set -euo pipefail
# shellcheck source=bench/benchsetup.sh
source "$(dirname "$0")/benchsetup.sh" "$@"
bench_needs "exiv2 and exiftool (libimage-exiftool-perl)" exiv2 exiftool
bench_photos 40
for who in ours exiftool exiv2; do
  rm -rf "$work/rate-$who"
  mkdir -p "$work/rate-$who"
  cp "$work"/photos/IMG_*.JPG "$work/rate-$who/"
done
GLIMMER_BENCH_PHOTOS=$work/photos bench_run metadata_rate_bench

bench_table <<'PY'
import glob, os, sys
from benchcompare import compare
report, work, ours = sys.argv[1:4]
copies = {who: sorted(glob.glob(os.path.join(work, f"rate-{who}", "*.JPG"))) for who in ("ours", "exiftool", "exiv2")}
tools = [("exiftool -Rating=3", ["exiftool", "-q", "-overwrite_original", "-Rating=3"] + copies["exiftool"]),
         ("exiv2 -M", ["exiv2", "-M", "set Exif.Image.Rating 3"] + copies["exiv2"])]
print(f"{len(copies['ours'])} photos, all in one process for each tool, each on its own copies")
compare(report, [("rating 3 written", "BM_RateInMemory", [ours, "rate", "3"] + copies["ours"], tools)], width=18)
PY
