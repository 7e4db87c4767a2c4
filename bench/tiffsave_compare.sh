#!/usr/bin/env bash
# Saves one 6000 x 4000 camera-like photo as an LZW TIFF (horizontal predictor) and as a deflate TIFF
# with ours and with "vips tiffsave --compression lzw|deflate" (vips' default predictor, the
# horizontal one), side by side in one run. Ours runs as a whole process (glimmerbench tiff: PPM in,
# TIFF out), alternated with vips (which maps its own uncompressed .v file); and in memory
# (tiffsave_bench: only the encoding of pixels already in memory, into memory).
#   bench/tiffsave_compare.sh [-h] [BUILD_DIR] [WORK_DIR]
# BUILD_DIR defaults to build/release (a Release build without sanitizers); WORK_DIR to build/bench,
# where make-bench-photos makes the photo, written once as a binary PPM and a .v file.
set -euo pipefail
# shellcheck source=bench/benchsetup.sh
source "$(dirname "$0")/benchsetup.sh" "$@"
bench_needs "vips (libvips-tools)" vips
bench_vips_photo
GLIMMER_BENCH_PPM=$work/photo.ppm bench_run tiffsave_bench

bench_table <<'PY'
import os, subprocess, sys
from benchcompare import compare
report, work, ours = sys.argv[1:4]
ppm, v, out_tif = (f"{work}/{n}" for n in ("photo.ppm", "photo.v", "out.tif"))
cases = [
    (f"{name} TIFF", bench, [ours, "tiff", name, ppm, out_tif],
     [(f"vips tiffsave --compression {name}", ["vips", "tiffsave", v, out_tif, "--compression", name])])
    for name, bench in (("lzw", "BM_TiffSaveLZW"), ("deflate", "BM_TiffSaveDeflate"))
]
compare(report, cases)
for name in ("lzw", "deflate"):
    for who, cmd in (("ours", [ours, "tiff", name, ppm, out_tif]),
                     ("vips", ["vips", "tiffsave", v, out_tif, "--compression", name])):
        subprocess.run(cmd, check=True)
        print(f"{name:8} {who:5} file size {os.path.getsize(out_tif) / 1e6:7.1f} MB")
PY
