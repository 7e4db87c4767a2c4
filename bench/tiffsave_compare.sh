#!/usr/bin/env bash
# Saves one 6000 x 4000 camera-like photo as an LZW TIFF with the horizontal predictor and as a
# deflate TIFF without a predictor at level 6 (what ours writes by default), beside tiffcp ("-c lzw:2",
# "-c zip:1:p6"; from an uncompressed TIFF of the same photo; its deflate may come from a faster
# library than the zlib ours uses) and vips tiffsave (the same predictor and level, from its own
# uncompressed .v file); every side writes the same layout (8-bit RGB, chunky; tiffcp strips of the
# height ours writes, vips its own). Whole processes alternated, pinned to the same cores
# (bench/benchcompare.py), with min, median and processor seconds; ours runs as glimmerbench tiff
# (PPM in, TIFF out), and in memory (tiffsave_bench: only the encoding of pixels already in memory,
# into memory).
# Threads: ours codes the strips on one thread per pinned core, and is timed a second time on one
# thread (GLIMMER_BENCH_THREADS=1); vips gets one thread per pinned core (VIPS_CONCURRENCY); tiffcp
# has no thread option and always runs on one thread, so the first rows compare our pinned cores
# with its one thread, the "1 thread" rows thread with thread. The files ours writes are the same
# for any thread count.
#   bench/tiffsave_compare.sh [-h] [BUILD_DIR] [WORK_DIR]
# BUILD_DIR defaults to build/release (a Release build without sanitizers); WORK_DIR to build/bench,
# where make-bench-photos makes the photo, written once as a binary PPM, a .v file and a plain TIFF.
set -euo pipefail
# shellcheck source=bench/benchsetup.sh
source "$(dirname "$0")/benchsetup.sh" "$@"
bench_needs "vips (libvips-tools), tiffcp and tiffinfo (libtiff-tools)" vips tiffcp tiffinfo
bench_plain_tiff
GLIMMER_BENCH_PPM=$work/photo.ppm bench_run tiffsave_bench

bench_table <<'PY'
import os, re, subprocess, sys
from benchcompare import compare, THREADS
report, work, ours = sys.argv[1:4]
ppm, v, plain = (f"{work}/{n}" for n in ("photo.ppm", "photo.v", "photo-plain.tif"))
out = {who: f"{work}/out-{who}.tif" for who in ("ours", "tiffcp", "vips")}
# The strip height ours writes, so that every side cuts the picture alike.
subprocess.run([ours, "tiff", "lzw", ppm, out["ours"]], check=True)
rows = re.search(r"Rows/Strip: (\d+)", subprocess.run(["tiffinfo", out["ours"]], capture_output=True,
                                                       text=True, check=True).stdout).group(1)
kinds = {"lzw": ("lzw:2", ["--compression", "lzw", "--predictor", "horizontal"], "BM_TiffSaveLZW"),
         "deflate": ("zip:1:p6", ["--compression", "deflate", "--predictor", "none", "--level", "6"],
                     "BM_TiffSaveDeflate")}
one = ["env", "GLIMMER_BENCH_THREADS=1"]
cases = []
commands = {}
for name, (cp, vo, bench) in kinds.items():
    ours_cmd = [ours, "tiff", name, ppm, out["ours"]]
    tiffcp = (f"tiffcp -c {cp}, 1 thread", ["tiffcp", "-c", cp, "-r", rows, plain, out["tiffcp"]])
    vips = (f"vips tiffsave, {THREADS} threads", ["vips", "tiffsave", v, out["vips"], "--strip"] + vo)
    cases.append((f"{name}, ours {THREADS} threads", bench, ours_cmd, [tiffcp, vips]))
    cases.append((f"{name}, ours 1 thread", bench + "OneThread", one + ours_cmd, [tiffcp]))
    commands[name] = [("ours", ours_cmd), ("tiffcp", tiffcp[1]), ("vips", vips[1])]
compare(report, cases, width=24)
for name, runs in commands.items():
    for who, cmd in runs:
        subprocess.run(cmd, check=True)
        print(f"{name:8} {who:8} file size {os.path.getsize(out[who]) / 1e6:7.1f} MB")
for path in out.values():
    os.remove(path)
PY
