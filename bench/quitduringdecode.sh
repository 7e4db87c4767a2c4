#!/bin/bash
# quitduringdecode.sh PROGRAM PICTURE... [DELAY]: for each picture, starts the program on it under
# Xvfb with a fresh HOME, sends it SIGTERM after DELAY seconds (default 1.5, while the viewer decodes a
# large picture from bench/bigpictures.py) and prints how long it took to end after the signal, its
# exit status, and whether it wrote its settings file (desktop.xml) after the signal (a quit writes
# it when something changed; one that leaves a decode to end alone writes it always).
set -e
program=$1
shift
pictures=("$@")
delay=1.5
if [ ${#pictures[@]} -gt 1 ] && [[ ${pictures[-1]} =~ ^[0-9.]+$ ]]; then
  delay=${pictures[-1]}
  unset 'pictures[-1]'
fi
for picture in "${pictures[@]}"; do
  home=$(mktemp -d)
  HOME=$home XDG_CONFIG_HOME=$home/.config XDG_DATA_HOME=$home/.local/share xvfb-run -a bash -c '
    "$0" "$1" >/dev/null 2>&1 & pid=$!
    sleep "$2"
    touch "$3/.signal"
    start=$(date +%s.%N)
    kill -TERM $pid
    status=0
    wait $pid || status=$?
    end=$(date +%s.%N)
    written=no
    [ -n "$(find "$3" -name desktop.xml -newer "$3/.signal")" ] && written=yes
    echo "$(basename "$1"): ended $(echo "$end - $start" | bc) s after SIGTERM, status $status, desktop.xml written after it: $written"
  ' "$program" "$picture" "$delay" "$home"
  rm -rf "$home"
done
