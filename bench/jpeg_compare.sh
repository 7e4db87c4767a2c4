#!/usr/bin/env bash
# Decodes one 6000 x 4000 camera-like JPEG with our reader and with the library's own command-line
# decoder ("djpeg", writing its PPM to /dev/null), side by side in one run:
#   - the full decode (ours: ISLOW into 24-bit rows; "djpeg -dct int");
#   - the 1/8 decode with the fast integer transform (ours: ioJPEG_EIGHTH + ioJPEG_IFAST;
#     "djpeg -dct fast -scale 1/8").
# Ours runs as a whole process (glimmerbench jpeg, which also writes its PPM to /dev/null), alternated
# with djpeg, and in memory (jpeg_bench: decoding from memory into a new bitmap each time, as the
# viewer's prefetch and the thumbnail tasks do one photo after another). Below the table, the full
# decode in memory into the bitmap kept from the decode before, and into a new bitmap with the pool of
# freed blocks switched off (every page of the 72 MB bitmap mapped in afresh).
#   bench/jpeg_compare.sh [-h] [BUILD_DIR] [WORK_DIR]
# BUILD_DIR defaults to build/release (a Release build without sanitizers); WORK_DIR to build/bench,
# where make-bench-photos makes the photo.
set -euo pipefail
# shellcheck source=bench/benchsetup.sh
source "$(dirname "$0")/benchsetup.sh" "$@"
bench_needs "djpeg (libjpeg-turbo-progs)" djpeg
bench_photos 1
GLIMMER_BENCH_JPEG=$work/photos/IMG_0001.JPG bench_run jpeg_bench

bench_table <<'PY'
import sys
from benchcompare import compare, in_memory
report, work, ours = sys.argv[1:4]
photo = f"{work}/photos/IMG_0001.JPG"
djpeg = lambda *args: ["djpeg", *args, "-outfile", "/dev/null", photo]
r = compare(report, [
    ("full decode", "BM_DecodeFull", [ours, "jpeg", "full", photo, "/dev/null"],
     [("djpeg -dct int", djpeg("-dct", "int"))]),
    ("1/8 decode, fast transform", "BM_DecodeEighthFast", [ours, "jpeg", "eighth-fast", photo, "/dev/null"],
     [("djpeg -dct fast -scale 1/8", djpeg("-dct", "fast", "-scale", "1/8"))]),
], width=28)
mem, d = in_memory(report), r["full decode"]["djpeg -dct int"]
for title, bench in (("same bitmap", "BM_DecodeFullSameBitmap"), ("new bitmap, pool off", "BM_DecodeFullPoolOff")):
    print(f"full decode in memory, {title:22} {mem[bench]*1e3:7.1f}ms, {mem[bench]/d:.2f} x djpeg")
PY
