#!/usr/bin/env bash
# Saves one 6000 x 4000 camera-like photo (72 MB of 8-bit RGB) as a one-page PDF, uncompressed and
# lossless, with ours (glimmerbench pdf none|lzw: PPM in, PDF out) and with tiff2pdf (from an
# uncompressed TIFF of the same photo: plain, and "-z" for its lossless Flate form; ours' lossless
# form is LZW). Whole processes alternated, pinned to the same cores with the same thread count
# (bench/benchcompare.py); then the peak memory (maximum resident set) of one run of each.
#   bench/pdf_compare.sh [-h] [BUILD_DIR] [WORK_DIR]
# BUILD_DIR defaults to build/release (a Release build without sanitizers); WORK_DIR to build/bench,
# where make-bench-photos makes the photo, written once as a binary PPM and a plain TIFF.
set -euo pipefail
# shellcheck source=bench/benchsetup.sh
source "$(dirname "$0")/benchsetup.sh" "$@"
bench_needs "vips (libvips-tools) and tiff2pdf (libtiff-tools)" vips tiff2pdf
bench_plain_tiff
bench_build glimmerbench

PYTHONPATH=$root/bench python3 - "" "$work" "$ours" <<'PY'
import os, subprocess, sys
from benchcompare import compare, pinned
report, work, ours = sys.argv[1:4]
ppm, plain, out = (f"{work}/{n}" for n in ("photo.ppm", "photo-plain.tif", "out.pdf"))
cases = {"uncompressed": ([ours, "pdf", "none", ppm, out], "tiff2pdf", ["tiff2pdf", "-o", out, plain]),
         "lossless": ([ours, "pdf", "lzw", ppm, out], "tiff2pdf -z", ["tiff2pdf", "-z", "-o", out, plain])}
compare(None, [(f"PDF {kind}", None, o, [(name, t)]) for kind, (o, name, t) in cases.items()], width=18)


def peak(cmd):
    """Maximum resident set of one run, MiB."""
    child = subprocess.Popen(pinned(cmd), stdout=subprocess.DEVNULL)
    _, status, usage = os.wait4(child.pid, 0)
    if status != 0:
        raise SystemExit(f"{cmd[0]} failed")
    return usage.ru_maxrss / 1024


for kind, (o, name, t) in cases.items():
    mine, theirs = peak(o), peak(t)
    print(f"PDF {kind:13} peak memory: ours {mine:6.1f} MiB, {name} {theirs:6.1f} MiB;"
          f" file {os.path.getsize(out) / 1e6:.1f} MB")
os.remove(out)
PY
