#!/usr/bin/env bash
# The processor time (user + system) and peak memory of half-size copies of large crafted pictures,
# each copy a whole glimmerbench process under /usr/bin/time, RUNS times (default 5), then as many
# runs of a second glimmerbench when one is given (another build); medians printed. The pictures:
# profile.gif of bench/copyfloods.py (a 64 x 64 GIF after a colour profile of 100 MB) and big8.dcm of
# bench/bigpictures.py (16000 x 16000 8-bit native DICOM); made in WORK_DIR when missing.
#   bench/copycost.sh [-h] [BUILD_DIR [OTHER_GLIMMERBENCH]] [WORK_DIR] [RUNS]
#
# On the shared 8-core machine (load 13-15), medians of 5, before -> after reading an 8-bit DICOM
# frame straight into the bitmap, passing over the old pixels in the carried elements, giving the
# DICOM writer and the carried elements their room at once in huge pages, leaving the resampling's
# intermediate rows uncleared, reading a one-frame GIF once for its load and keeping no copy of a GIF
# source in its carrier (the copies are the same bytes, but for the DICOM copy's new instance UID):
#   profile.gif  CPU 4.2 s -> 2.4 s, peak 234 MB -> 138 MB (the copy itself holds the 100 MB profile)
#   big8.dcm     CPU 16.3 s -> 5.5 s, peak 531 MB -> 473 MB (the picture, the resampling's
#                intermediate of 128 MB and the copy)
set -euo pipefail
if [ "${1:-}" = "-h" ]; then sed -n '2,7p' "$0"; exit 0; fi
build=${1:-build/release}
other=${2:-}
work=${3:-build/bench}
runs=${4:-5}
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$work/copycost"
[ -f "$work/copycost/profile.gif" ] || python3 -c "
import sys; sys.path.insert(0, '$here'); import copyfloods
copyfloods.profile_gif('$work/copycost/profile.gif', 100000000)"
[ -f "$work/copycost/big8.dcm" ] || python3 -c "
import sys; sys.path.insert(0, '$here'); import bigpictures
bigpictures.native_dcm('$work/copycost/big8.dcm', 16000)"
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
measure() {  # PROGRAM BOX PICTURE: "cpu-seconds peak-kilobytes"
  rm -f "$out"/*
  LC_ALL=C /usr/bin/time -f "%U %S %M" -o "$out/.time" "$1" copyresize "$2" "$out" "$(realpath "$3")" >/dev/null 2>&1
  awk '{ printf "%.2f %d\n", $1 + $2, $3 }' "$out/.time"
}
for picture in profile.gif:32 big8.dcm:8000; do
  name=${picture%%:*} box=${picture##*:}
  for program in "$build/bench/glimmerbench" $other; do
    results=()
    for _ in $(seq "$runs"); do results+=("$(measure "$program" "$box" "$work/copycost/$name")"); done
    median() { printf '%s\n' "${results[@]}" | cut -d' ' -f"$1" | LC_ALL=C sort -n | sed -n "$(((runs + 1) / 2))p"; }
    printf '%-12s %-44s CPU %s s  peak %d MB\n' "$name" "$program" "$(median 1)" "$(($(median 2) / 1024))"
  done
done
