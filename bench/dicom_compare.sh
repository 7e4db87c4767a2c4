#!/usr/bin/env bash
# Reads a 3000 x 3000 16-bit grey DICOM file, native (explicit VR little endian, made by our DICOM
# writer: glimmerbench makedicom) and lossless JPEG (the same file packed by "dcmcjpeg +e1"), and
# writes it as an 8-bit PGM with the values stretched from their smallest to their largest: ours
# (glimmerbench dicom, a load by content as the program does it) beside "dcmj2pnm +Wm" (min-max
# window, 8-bit PGM). Whole processes alternated, pinned to the same cores with the same thread count
# (bench/benchcompare.py); the two pictures differ by at most one level (rounding).
#   bench/dicom_compare.sh [-h] [BUILD_DIR] [WORK_DIR]
# BUILD_DIR defaults to build/release (a Release build without sanitizers); WORK_DIR to build/bench.
set -euo pipefail
# shellcheck source=bench/benchsetup.sh
source "$(dirname "$0")/benchsetup.sh" "$@"
bench_needs "dcmj2pnm and dcmcjpeg (dcmtk)" dcmj2pnm dcmcjpeg
bench_build glimmerbench
[ -s "$work/dicom-native.dcm" ] || "$ours" makedicom 3000 3000 "$work/dicom-native.dcm"
[ -s "$work/dicom-lossless.dcm" ] || dcmcjpeg +e1 "$work/dicom-native.dcm" "$work/dicom-lossless.dcm"

PYTHONPATH=$root/bench python3 - "" "$work" "$ours" <<'PY'
import sys
from benchcompare import compare
report, work, ours = sys.argv[1:4]
out = {who: f"{work}/dicom-{who}.pgm" for who in ("ours", "dcmj2pnm")}
print("3000 x 3000 16-bit grey; each side writes an 8-bit PGM stretched from the smallest to the largest value")
cases = []
for kind in ("native", "lossless"):
    dcm = f"{work}/dicom-{kind}.dcm"
    cases.append((f"DICOM {kind}", None, [ours, "dicom", dcm, out["ours"]],
                  [("dcmj2pnm +Wm", ["dcmj2pnm", "+Wm", dcm, out["dcmj2pnm"]])]))
compare(None, cases, width=16)
a, b = (open(out[w], "rb").read() for w in ("ours", "dcmj2pnm"))
most = max(abs(x - y) for x, y in zip(a[-9000000:], b[-9000000:])) if len(a) == len(b) else None
print("the two pictures", "differ in size" if most is None else f"differ by at most {most} level(s)")
PY
