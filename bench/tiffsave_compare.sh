#!/usr/bin/env bash
# Saves one 6000 x 4000 camera-like photo as an LZW TIFF with the horizontal predictor and as a
# deflate TIFF without a predictor at zlib level 1 (what ours writes by default), beside tiffcp
# ("-c lzw:2" and "-c zip:1:p1", from an uncompressed TIFF of the same photo) and vips tiffsave (the
# same predictor and level, from its own uncompressed .v file); every side writes the same layout
# (8-bit RGB, chunky; tiffcp strips of the height ours writes, vips its own). Whole processes alternated, pinned to the same cores
# with the same thread count (bench/benchcompare.py); ours runs as glimmerbench tiff (PPM in, TIFF
# out); and in memory (tiffsave_bench: only the encoding of pixels already in memory, into memory).
#   bench/tiffsave_compare.sh [-h] [BUILD_DIR] [WORK_DIR]
# BUILD_DIR defaults to build/release (a Release build without sanitizers); WORK_DIR to build/bench,
# where make-bench-photos makes the photo, written once as a binary PPM, a .v file and a plain TIFF.
set -euo pipefail
# shellcheck source=bench/benchsetup.sh
source "$(dirname "$0")/benchsetup.sh" "$@"
bench_needs "vips (libvips-tools), tiffcp and tiffinfo (libtiff-tools)" vips tiffcp tiffinfo
bench_vips_photo
GLIMMER_BENCH_PPM=$work/photo.ppm bench_run tiffsave_bench

bench_table <<'PY'
import os, re, subprocess, sys
from benchcompare import compare
report, work, ours = sys.argv[1:4]
ppm, v, plain = (f"{work}/{n}" for n in ("photo.ppm", "photo.v", "photo-plain.tif"))
out = {who: f"{work}/out-{who}.tif" for who in ("ours", "tiffcp", "vips")}
# The strip height ours writes, so that every side cuts the picture alike.
subprocess.run([ours, "tiff", "lzw", ppm, out["ours"]], check=True)
rows = re.search(r"Rows/Strip: (\d+)", subprocess.run(["tiffinfo", out["ours"]], capture_output=True,
                                                       text=True, check=True).stdout).group(1)
subprocess.run(["vips", "tiffsave", v, plain, "--compression", "none", "--strip"], check=True)
kinds = {"lzw": (["lzw:2"], ["--compression", "lzw", "--predictor", "horizontal"], "BM_TiffSaveLZW"),
         "deflate": (["zip:1:p1"], ["--compression", "deflate", "--predictor", "none", "--level", "1"],
                     "BM_TiffSaveDeflate")}
cases = []
tools = {}
for name, (cp, vo, bench) in kinds.items():
    tools[name] = {"ours": [ours, "tiff", name, ppm, out["ours"]],
                   "tiffcp": ["tiffcp", "-c", cp[0], "-r", rows, plain, out["tiffcp"]],
                   "vips": ["vips", "tiffsave", v, out["vips"], "--strip"] + vo}
    cases.append((f"{name} TIFF", bench, tools[name]["ours"],
                  [(f"tiffcp -c {cp[0]} -r {rows}", tools[name]["tiffcp"]),
                   (f"vips tiffsave {' '.join(vo[3:])}", tools[name]["vips"])]))
compare(report, cases)
for name in kinds:
    for who, cmd in tools[name].items():
        subprocess.run(cmd, check=True)
        print(f"{name:8} {who:7} file size {os.path.getsize(out[who]) / 1e6:7.1f} MB")
for path in list(out.values()) + [plain]:
    os.remove(path)
PY
