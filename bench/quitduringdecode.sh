#!/bin/bash
# quitduringdecode.sh PROGRAM PICTURE [DELAY]: starts the program on PICTURE under Xvfb, sends it
# SIGTERM after DELAY seconds (default 1.5, while the viewer decodes a large picture from
# bench/bigpictures.py) and prints how long it took to end after the signal.
set -e
program=$1 picture=$2 delay=${3:-1.5}
home=$(mktemp -d)
HOME=$home XDG_CONFIG_HOME=$home/.config xvfb-run -a bash -c '
  "$0" "$1" >/dev/null 2>&1 & pid=$!
  sleep "$2"
  start=$(date +%s.%N)
  kill -TERM $pid
  wait $pid || true
  end=$(date +%s.%N)
  echo "ended $(echo "$end - $start" | bc) s after SIGTERM"' "$program" "$picture" "$delay"
rm -rf "$home"
