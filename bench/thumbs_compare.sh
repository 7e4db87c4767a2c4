#!/usr/bin/env bash
# The thumbnail engine beside vipsthumbnail, side by side in one run: the 40 camera-like 24 MP photos
# of make-bench-photos, and a folder of 1,000 files made of them (hard links under other names, so
# every file is decoded). Ours (thumbs_bench, the program's thumbnail engine in a process of its own)
# opens the folder in an empty cache and ends when every picture is final at 256 pixels (cold), then
# again with the cache that run left (warm re-open), with the program's 2 thumbnail tasks and with
# one task per core. Theirs: "vipsthumbnail -s 256" over the same files on the same cores (find |
# xargs -P cores, 10 files a process, each process on one thread, so that both sides run one thread
# per pinned core). Both sides are pinned to the same cores (GLIMMER_BENCH_CORES, bench/benchcompare.py)
# and ours' pools get one thread per core. Ours runs as a whole process, alternated with vipsthumbnail; beside
# that, the times ours measures within its process (from opening the folder to every file showing a
# picture, quick, and to every picture final), and the processor seconds (user + system) of each
# side: on a machine that others load, the wall times follow how many threads each side runs, the
# processor seconds follow the work done. The load average is printed before and after each folder.
#   bench/thumbs_compare.sh [-h] [BUILD_DIR] [WORK_DIR]
# BUILD_DIR defaults to build/release (a Release build without sanitizers); WORK_DIR to build/bench,
# where make-bench-photos makes the photos and the folders of links and the caches are made.
set -euo pipefail
# shellcheck source=bench/benchsetup.sh
source "$(dirname "$0")/benchsetup.sh" "$@"
bench_needs "vipsthumbnail (libvips-tools)" vipsthumbnail
bench_photos 40
for set in p40 p1000; do
  count=${set#p}
  mkdir -p "$work/thumbs/$set"
  for ((i = 0; i < count; i++)); do
    ln -f "$work/photos/IMG_$(printf %04d $((i % 40 + 1))).JPG" "$work/thumbs/$set/P$(printf %04d "$i").JPG"
  done
done
bench_build thumbs_bench

PYTHONPATH=$root/bench python3 - "$work/thumbs" "$build/bench/thumbs_bench" <<'PY'
import os, shutil, statistics, subprocess, sys
from benchcompare import ROUNDS, THREADS, alternate_cpu, pinned, setting
work, ours = sys.argv[1:3]
cores = THREADS
load = lambda: open("/proc/loadavg").read().split()[0]
out = os.path.join(work, "out")

def cleared(folder):
    return lambda: (shutil.rmtree(folder, ignore_errors=True), os.makedirs(folder))

for set_name in ("p40", "p1000"):
    folder, cold, warm = (os.path.join(work, n) for n in (set_name, "cache-cold", f"cache-warm-{set_name}"))
    engine = lambda tasks, home: [ours, folder, "256", str(tasks), home]
    shutil.rmtree(warm, ignore_errors=True)
    subprocess.run(pinned(engine(cores, warm)), check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    contenders = {"vips": [cleared(out), ["sh", "-c", 'find "$1" -name "*.JPG" -print0 | VIPS_CONCURRENCY=1 xargs -0 -P "$2" -n 10 '
                                          'vipsthumbnail -s 256 -o "$3/%s.jpg"', "-", folder, str(cores), out]]}
    for tasks in (2, cores):
        contenders[f"cold {tasks}"] = [cleared(cold), engine(tasks, cold)]
        contenders[f"warm {tasks}"] = engine(tasks, warm)
    outputs = {name: [] for name in contenders if name != "vips"}
    before = load()
    medians = alternate_cpu(contenders, outputs=outputs)
    files = outputs[f"cold {cores}"][0].split()[0]
    v, vc = medians["vips"]
    print(f"{set_name}: {files} files; {setting()}; whole processes alternated, median of {ROUNDS} rounds;"
          f" load {before} before, {load()} after")
    print(f"  vipsthumbnail -s 256: {v:.3f}s, {vc:.2f} processor s")
    print(f"  {'ours':22} {'whole':>8} {'/vips':>6}   {'in process: quick':>17} {'final':>8} {'/vips':>6}"
          f"   {'proc s':>7} {'/vips':>6}")
    for kind in ("cold", "warm"):
        for tasks in (2, cores):
            name = f"{kind} {tasks}"
            wall, cpu = medians[name]
            lines = [o.split() for o in outputs[name]]
            quick, final = (statistics.median(float(l[i]) for l in lines) for i in (1, 2))
            title = f"{'cold open' if kind == 'cold' else 'warm re-open'}, {tasks} tasks"
            q = f"{quick:8.3f}s" if kind == "cold" else ""
            print(f"  {title:22} {wall:7.3f}s {wall / v:6.2f}   {q:>17} {final:7.3f}s {final / v:6.2f}"
                  f"   {cpu:7.2f} {cpu / vc:6.2f}")
shutil.rmtree(out, ignore_errors=True)
PY
