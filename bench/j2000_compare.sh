#!/usr/bin/env bash
# Decodes one 6000 x 4000 JPEG 2000 file (the bench photo compressed by opj_compress with the
# irreversible wavelet at 20:1) with our reader and with the library's own command-line decoder
# ("opj_decompress -threads N", writing a PPM), side by side in one run: both pinned to the same cores
# and given one thread per core (bench/benchcompare.py; ours passes the library's pool size on to the
# library). Ours runs as a whole process (glimmerbench j2000, also writing its PPM) in turn with
# opj_decompress, and in memory (j2000_bench: decoding from memory into a new bitmap each time).
#   bench/j2000_compare.sh [-h] [BUILD_DIR] [WORK_DIR]
# BUILD_DIR defaults to build/release (a Release build without sanitizers); WORK_DIR to build/bench,
# where make-bench-photos makes the photo and opj_compress the JPEG 2000 file.
set -euo pipefail
# shellcheck source=bench/benchsetup.sh
source "$(dirname "$0")/benchsetup.sh" "$@"
bench_needs "opj_compress and opj_decompress (libopenjp2-tools), convert (imagemagick)" opj_compress opj_decompress convert
bench_ppm
[ -s "$work/photo.jp2" ] || opj_compress -i "$work/photo.ppm" -o "$work/photo.jp2" -I -r 20 >/dev/null
GLIMMER_BENCH_J2K=$work/photo.jp2 bench_run j2000_bench

bench_table <<'PY'
import sys
from benchcompare import THREADS, compare
report, work, ours = sys.argv[1:4]
picture = f"{work}/photo.jp2"
r = compare(report, [
    ("full decode", "BM_DecodeJ2000", [ours, "j2000", picture, f"{work}/ours-j2k.ppm"],
     [(f"opj_decompress -threads {THREADS}",
       ["opj_decompress", "-threads", str(THREADS), "-i", picture, "-o", f"{work}/opj-j2k.ppm"])]),
], width=16)
PY
