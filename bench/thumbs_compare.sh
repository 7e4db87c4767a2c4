#!/usr/bin/env bash
# The thumbnail engine beside vipsthumbnail, as whole processes in one run, alternating ours and
# theirs and reporting medians: the 40 camera-like 24 MP photos of make-bench-photos, and a folder
# of 1,000 files made of them (hard links under other names, so every file is decoded).
#   bench/thumbs_compare.sh [-h] [BUILD_DIR] [WORK_DIR]
# BUILD_DIR: a Release build (default build/release); WORK_DIR: where the photos go (default
# build/bench-thumbs). REPEAT (default 3) runs of each, alternated. GLIMMER_SHARED: the shared
# folder with tools/make-bench-photos (default ../shared beside the clone, then /work/shared).
# Ours (thumbs_bench): time until every file shows a picture (quick), until every picture is final
# at 256 pixels, and a warm re-open of the folder (cache closed and opened again), with the
# program's 2 thumbnail tasks and with one task per core. Theirs: "vipsthumbnail -s 256" over the
# same files on all cores (xargs -P nproc). Beside the times, the processor seconds (user + system)
# of each: on a machine that others load, the wall times follow how many threads each side runs,
# the processor seconds follow the work done.
set -euo pipefail
if [[ ${1:-} == -h || ${1:-} == --help ]]; then sed -n '2,14p' "$0" | sed 's/^# \{0,1\}//'; exit 0; fi
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/release}
work=${2:-$root/build/bench-thumbs}
repeat=${REPEAT:-3}
# The shared tools as the tests find the corpus: $GLIMMER_SHARED, ../shared beside the clone, the
# machine-wide copy.
maker=
for shared in "${GLIMMER_SHARED:-}" "$root/../shared" /work/shared; do
  [[ -n $shared && -x $shared/tools/make-bench-photos ]] && { maker=$shared/tools/make-bench-photos; break; }
done
[[ -n $maker ]] || { echo "no make-bench-photos: set GLIMMER_SHARED to the shared folder" >&2; exit 2; }
command -v vipsthumbnail >/dev/null || { echo "needs vipsthumbnail (libvips-tools)" >&2; exit 2; }
[[ -x /usr/bin/time ]] || { echo "needs /usr/bin/time (time)" >&2; exit 2; }
cores=$(nproc)
"$maker" "$work/p40" 40 >/dev/null
mkdir -p "$work/p1000"
for i in $(seq 0 999); do
  ln -f "$work/p40/IMG_$(printf %04d $((i % 40 + 1))).JPG" "$work/p1000/P$(printf %04d "$i").JPG"
done
cmake --build "$build" --target thumbs_bench >/dev/null
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

cpu() {  # runs the command; appends its processor seconds (user + system) to the file $1
  local file=$1; shift
  /usr/bin/time -f '%U %S' -o "$out/time" "$@"
  awk '{print $1 + $2}' "$out/time" >>"$file"
}
vips() {  # seconds for vipsthumbnail over every JPEG of the folder, on all cores
  local start end
  rm -f "$out"/*.jpg
  start=$(date +%s.%N)
  cpu "$out/vipscpu" sh -c 'find "$1" -name "*.JPG" -print0 | xargs -0 -P "$2" -n 10 vipsthumbnail -s 256 -o "$3/%s.jpg"' \
    - "$1" "$cores" "$out"
  end=$(date +%s.%N)
  echo "$end - $start" | bc
}
median() { sort -g | awk '{v[NR]=$1} END {print (NR % 2) ? v[(NR+1)/2] : (v[NR/2] + v[NR/2+1]) / 2}'; }

for set in p40 p1000; do
  : >"$out/ours2" ; : >"$out/oursN"; : >"$out/vips"; : >"$out/ours2cpu"; : >"$out/oursNcpu"; : >"$out/vipscpu"
  for ((r = 0; r < repeat; r++)); do
    cpu "$out/ours2cpu" "$build/bench/thumbs_bench" "$work/$set" 256 2 >>"$out/ours2"
    vips "$work/$set" >>"$out/vips"
    cpu "$out/oursNcpu" "$build/bench/thumbs_bench" "$work/$set" 256 "$cores" >>"$out/oursN"
  done
  v=$(median <"$out/vips"); vc=$(median <"$out/vipscpu")
  echo "$set: $(head -1 "$out/ours2" | cut -d' ' -f1) files, $cores cores, medians of $repeat;" \
    "vipsthumbnail -s 256: ${v}s, ${vc} processor s; load $(cut -d' ' -f1 /proc/loadavg)"
  printf '  %-14s %9s %9s %9s %9s   %s\n' tasks quick final warm "proc s" "vips/quick  final/vips  proc/vips"
  for t in 2 N; do
    q=$(cut -d' ' -f2 "$out/ours$t" | median); f=$(cut -d' ' -f3 "$out/ours$t" | median)
    w=$(cut -d' ' -f4 "$out/ours$t" | median); c=$(median <"$out/ours${t}cpu")
    printf '  %-14s %8.3fs %8.3fs %8.3fs %8.2fs   %10.2f  %10.2f  %9.2f\n' "ours ($t)" "$q" "$f" "$w" "$c" \
      "$(echo "$v / $q" | bc -l)" "$(echo "$f / $v" | bc -l)" "$(echo "$c / $vc" | bc -l)"
  done
done
