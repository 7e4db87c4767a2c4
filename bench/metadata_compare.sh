#!/usr/bin/env bash
# Loads the Exif metadata of 40 camera-like photos with our library, beside "exiv2 -pt" and
# "exiftool -fast" on the same files, in one run: the caption values the thumbnail information loader
# reads, and every tag turned into text, as a metadata printer does.
# Ours runs as a whole process (glimmerbench metadata, printing what it read), alternated with the
# tools, each of them one process for all 40 files; and in memory (metadata_bench).
#   bench/metadata_compare.sh [-h] [BUILD_DIR] [WORK_DIR]
# BUILD_DIR defaults to build/release (a Release build without sanitizers); WORK_DIR to build/bench,
# where make-bench-photos makes the photos.
set -euo pipefail
# shellcheck source=bench/benchsetup.sh
source "$(dirname "$0")/benchsetup.sh" "$@"
bench_needs "exiv2 and exiftool (libimage-exiftool-perl)" exiv2 exiftool
bench_photos 40
GLIMMER_BENCH_PHOTOS=$work/photos bench_run metadata_bench

bench_table <<'PY'
import glob, os, sys
from benchcompare import compare
report, work, ours = sys.argv[1:4]
files = sorted(glob.glob(os.path.join(work, "photos", "*")))
tools = [("exiv2 -pt", ["exiv2", "-pt"] + files), ("exiftool -fast", ["exiftool", "-fast"] + files)]
print(f"{len(files)} photos, all in one process for each tool")
compare(report, [
    ("caption values", "BM_CaptionValues", [ours, "metadata", "caption"] + files, tools),
    ("every tag as text", "BM_AllTagsAsText", [ours, "metadata", "all"] + files, tools),
], width=18, check=False)
PY
