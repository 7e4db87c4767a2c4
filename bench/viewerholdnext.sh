#!/bin/bash
# viewerholdnext.sh PROGRAM FOLDER [CPUS]: holds Next in the viewer as a person holding the key does.
# Under Xvfb with a fresh HOME, opens the first picture of FOLDER (by name) in PROGRAM, presses Right
# 39 times 100 ms apart (xdotool), samples the program's threads and resident memory every 100 ms until
# 60 s after the last key, then presses Escape and checks that no process of it stays. CPUS (taskset,
# default: all) pins the program. Prints the peaks, the state 60 s after the last key, and what is shown
# then (a screenshot, FOLDER-shot.png, beside the folder, when ImageMagick's import is there).
# A folder of 40 one-tile 6000 x 6000 JPEG 2000 pictures (opj_compress, libopenjp2-tools):
#   python3 -c 'import sys; sys.path.insert(0, "bench"); import bigpictures; bigpictures.j2k("/tmp/j2k/p.j2k", 6000)'
#   for i in $(seq -w 1 40); do cp /tmp/j2k/p.j2k /tmp/j2k/p$i.j2k; done; rm /tmp/j2k/p.j2k
set -e
program=$(realpath "$1")
folder=$(realpath "$2")
cpus=${3:-0-$(($(nproc) - 1))}
first=$(find "$folder" -maxdepth 1 -type f | sort | head -1)
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
HOME=$home XDG_CONFIG_HOME=$home/.config XDG_DATA_HOME=$home/.local/share \
xvfb-run -a -s "-screen 0 1920x1080x24" bash -c '
  program=$0 first=$1 cpus=$2 shot=$3 samples=$4
  taskset -c "$cpus" "$program" "$first" >/dev/null 2>&1 & pid=$!
  for _ in $(seq 1 100); do
    win=$(xdotool search --pid $pid --onlyvisible 2>/dev/null | tail -1)
    [ -n "$win" ] && break
    sleep 0.2
  done
  sleep 3  # the first picture shown
  xdotool windowactivate --sync "$win" >/dev/null 2>&1 || true
  status() { awk "/^$1/{print \$2}" /proc/$pid/status 2>/dev/null; }
  ( while kill -0 $pid 2>/dev/null; do echo "$(date +%s.%N) $(status Threads) $(status VmRSS)" >> "$samples"; sleep 0.1; done ) &
  sampler=$!
  xdotool key --window "$win" --repeat 39 --delay 100 Right
  keys=$(date +%s.%N)
  sleep 60
  echo "60 s after the last key: $(status Threads) threads, resident $(( $(status VmRSS) / 1024 )) MB, peak resident $(( $(status VmHWM) / 1024 )) MB"
  command -v import >/dev/null && import -window root "$shot" 2>/dev/null || true
  xdotool key --window "$win" Escape
  for _ in $(seq 1 100); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done
  kill $sampler 2>/dev/null || true
  awk -v k="$keys" "{ if (\$2 > t) t = \$2; if (\$1 <= k && \$3 > r) r = \$3 } END { printf \"peak threads %d; resident by the last key %d MB\n\", t, r / 1024 }" "$samples"
  if kill -0 $pid 2>/dev/null; then echo "the program is still running after Escape"; kill -TERM $pid; else echo "the program has ended"; fi
  left=$(pgrep -f "^$program" | wc -l)
  echo "processes of the program left: $left"
' "$program" "$first" "$cpus" "$folder-shot.png" "$home/samples"
