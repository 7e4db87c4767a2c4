#!/usr/bin/env bash
# Folders of many small JPEG 2000 files read as the thumbnail engine reads them, by a build of an
# earlier commit (the base) and by this one, side by side in one run: 200 files each of 160 x 120
# and of 640 x 480 pictures, lossless (opj_compress's default) and lossy (-I -r 20), made from 20
# crops of the bench photo (hard links under other names, so that every file is decoded). Each
# folder is read by j2kfolder_bench of both builds in turn, with the thumbnail's first pass (2
# threads, as the program's 2 thumbnail tasks, 256 pixels asked for) and whole; each figure is the
# median of the rounds of the whole process (bench/benchcompare.py: pinned to the same cores, the
# same thread count), by the clock and in processor seconds (user + system of the process and of the
# decoder helpers it waited for).
#   bench/j2kfolder_compare.sh [-h] BASE_BUILD_DIR [BUILD_DIR] [WORK_DIR]
# BASE_BUILD_DIR: a Release build of the base with this benchmark's source copied into it, e.g.
#   git worktree add ../base COMMIT && cp bench/j2kfolder_bench.cpp ../base/bench/ &&
#   cmake -S ../base -B ../base/build/release -G Ninja -DCMAKE_BUILD_TYPE=Release
# (both builds are brought up to date: targets j2kfolder_bench and glimmerdecoders). BUILD_DIR
# defaults to build/release (a Release build without sanitizers); WORK_DIR to build/bench, where
# make-bench-photos makes the photo and the folders are made from it once.
set -euo pipefail
case ${1:-} in
"" | -h | --help) sed -n '2,/^[^#]/{/^#/{s/^# \{0,1\}//;p}}' "$0"; exit "$([ -n "${1:-}" ] && echo 0 || echo 2)" ;;
esac
base=$(cd "$1" && pwd)
shift
# shellcheck source=bench/benchsetup.sh
source "$(dirname "$0")/benchsetup.sh" "$@"
bench_needs "opj_compress (libopenjp2-tools) and convert (imagemagick)" opj_compress convert
folders=$work/j2kfolders
if [ ! -f "$folders/done" ]; then
  bench_ppm
  rm -rf "$folders"
  mkdir -p "$folders/src"
  for i in $(seq 0 19); do
    crop=$folders/src/c$i
    convert "$work/photo.ppm" -crop "1200x900+$((i % 5 * 1000 + 200))+$((i / 5 * 900 + 200))" +repage \
      -resize '640x480!' "$crop-640.ppm"
    convert "$crop-640.ppm" -resize '160x120!' "$crop-160.ppm"
    for size in 160 640; do
      opj_compress -i "$crop-$size.ppm" -o "$crop-$size-lossless.jp2" >/dev/null 2>&1
      opj_compress -i "$crop-$size.ppm" -o "$crop-$size-lossy.jp2" -I -r 20 >/dev/null 2>&1
      for kind in lossless lossy; do
        mkdir -p "$folders/$size-$kind"
        for j in $(seq 0 9); do ln -f "$crop-$size-$kind.jp2" "$folders/$size-$kind/P$(printf %02d%d "$i" "$j").jp2"; done
      done
    done
  done
  touch "$folders/done"
fi
bench_build j2kfolder_bench glimmerdecoders
cmake --build "$base" --target j2kfolder_bench glimmerdecoders >/dev/null

PYTHONPATH=$root/bench python3 - "$base/bench/j2kfolder_bench" "$build/bench/j2kfolder_bench" "$folders" <<'PY'
import os, sys
from benchcompare import ROUNDS, alternate_cpu, setting
base, ours, folders = sys.argv[1:4]
print(f"{setting()}; whole processes alternated, median of {ROUNDS} rounds")
print(f"{'folder':14} {'read':10} {'files':>5}   {'base':>8} {'ours':>8} {'ratio':>6}   "
      f"{'base cpu':>8} {'ours cpu':>8} {'ratio':>6}   {'ms a file: base':>15} {'ours':>6}")
for folder in ("160-lossless", "160-lossy", "640-lossless", "640-lossy"):
    path = os.path.join(folders, folder)
    files = len(os.listdir(path))
    for title, size in (("thumbnail", "256"), ("whole", "0")):
        m = alternate_cpu({"base": [base, path, size, "2"], "ours": [ours, path, size, "2"]})
        (bw, bc), (ow, oc) = m["base"], m["ours"]
        print(f"{folder:14} {title:10} {files:5}   {bw:7.3f}s {ow:7.3f}s {ow / bw:6.2f}   "
              f"{bc:7.2f}s {oc:7.2f}s {oc / bc:6.2f}   {bw / files * 1e3:15.1f} {ow / files * 1e3:6.1f}")
PY
