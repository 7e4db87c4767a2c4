#!/usr/bin/env bash
# Camera-raw photos through our camera-raw plug-in, beside the tools of its decoder and exiftool.
# Thumbnails: 40 raw files (copies of the corpus' RAF and RW2 samples, the corpus raws that carry a
# preview), ours delivering each file's thumbnail as a bitmap (the Exif thumbnail, else the embedded
# preview) and writing it as PPM, beside "exiftool -b -PreviewImage" (copies the preview's bytes out)
# and "simple_dcraw -e" (the decoder's sample tool writing each preview's bytes to a file; the
# decoder's dcraw_emu has no -e in this version): not the same output (ours decodes, the tools copy
# JPEG bytes), so this row has no bar. Half size: one 6000 x 4000 DNG made by glimmerbench makedng,
# ours beside "dcraw_emu -h -g 1.6666667 0": the same LibRaw work on both sides (half size, 8 bits,
# pinned to the same cores, OMP_NUM_THREADS = their count) ending in the same 3000 x 2000 binary
# PPM, byte for byte (the gamma option gives the tool our output curve, a pure power of 0.6; the
# script checks that the two files are equal). Ours runs as a whole process (glimmerbench rawthumb
# / rawhalf, writing PPM) alternated with the tools, and in memory (camraw_bench).
#   bench/camraw_compare.sh [-h] [BUILD_DIR] [WORK_DIR]
# BUILD_DIR defaults to build/release (a Release build without sanitizers); WORK_DIR to build/bench.
set -euo pipefail
# shellcheck source=bench/benchsetup.sh
source "$(dirname "$0")/benchsetup.sh" "$@"
bench_needs "exiftool (libimage-exiftool-perl), simple_dcraw and dcraw_emu (libraw-bin)" exiftool simple_dcraw dcraw_emu
corpus=""
for dir in ${GLIMMER_CORPUS:+"$GLIMMER_CORPUS"} "$root/../shared/corpus" /work/shared/corpus; do
  [ -d "$dir/metadata-samples" ] && { corpus=$dir/metadata-samples; break; }
done
[ -n "$corpus" ] || { echo "needs the shared corpus (set GLIMMER_CORPUS)" >&2; exit 2; }
cmake --build "$build" --target dcrawlib glimmerbench >/dev/null
plugin=$(cd "$build" && pwd)/app/dcrawlib.so  # registered by absolute path only
mkdir -p "$work/raws" "$work/rawthumbs"
for i in $(seq 1 40); do
  if [ $((i % 2)) -eq 1 ]; then src=$corpus/FujiFilm.raf; ext=RAF; else src=$corpus/Panasonic.rw2; ext=RW2; fi
  name=$(printf 'RAW_%04d.%s' "$i" "$ext")
  [ -s "$work/raws/$name" ] || cp "$src" "$work/raws/$name"
done
[ -s "$work/bench.dng" ] || "$ours" makedng 6000 4000 "$work/bench.dng"
# simple_dcraw -e writes each preview beside its raw file: only the raws may be read as input.
rm -f "$work"/raws/*.thumb.*
GLIMMER_BENCH_CAMRAW=$plugin GLIMMER_BENCH_RAWDIR=$work/raws GLIMMER_BENCH_RAWFILE=$work/bench.dng bench_run camraw_bench
PLUGIN=$plugin bench_table <<'PY'
import glob, os, sys
from benchcompare import compare
report, work, ours = sys.argv[1:4]
plugin = os.environ["PLUGIN"]
raws = sorted(glob.glob(os.path.join(work, "raws", "RAW_*")))[:40]
dng = os.path.join(work, "bench.dng")
print(f"{len(raws)} raw files (RAF and RW2 samples), one process for all of them per tool; a 6000 x 4000 DNG")
compare(report, [
    ("raw thumbnails", "BM_RawThumbnails", [ours, "rawthumb", plugin, os.path.join(work, "rawthumbs")] + raws,
     [("exiftool -b -PreviewImage", ["exiftool", "-q", "-b", "-PreviewImage"] + raws),
      ("simple_dcraw -e", ["simple_dcraw", "-e"] + raws)]),
    ("half-size decode", "BM_RawHalfSize", [ours, "rawhalf", plugin, dng, os.path.join(work, "half.ppm")],
     [("dcraw_emu -h", ["dcraw_emu", "-h", "-g", "1.6666667", "0", dng])]),
], width=18)
PY
cmp -s "$work/half.ppm" "$work/bench.dng.ppm" ||
  echo "note: the half-size pictures of ours and of dcraw_emu differ ($work/half.ppm, $work/bench.dng.ppm)"
