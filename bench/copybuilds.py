#!/usr/bin/env python3
"""Copies every picture of a folder with two builds of glimmerbench in turn, each copy a whole process,
and prints each one's processor seconds (user + system), peak memory and outcome side by side: a change
is measured against its base on the same pictures in one run, so that the machine's load falls on both.

  copybuilds.py [--box N] [--as EXT | --in-place] [--timeout S] [--runs R] BASE NEW PICTURE_OR_FOLDER...

BASE, NEW: glimmerbench executables (build/release/bench/glimmerbench of each tree). --box: the copy's
box (default 32, as bench/copyfloods.py measures). --in-place resizes a fresh copy of the picture where
it stands, as the viewer's Resize does. A copy still running after --timeout seconds (default 300) is
stopped and shown as such. Outcome: "ok", "refused" (the program named a reason) or "timeout". With
--runs R each figure is the median of R runs.
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile


def measure(program, picture, box, mode, timeout):
    """(cpu seconds, peak MB, outcome, first line of the reason) of one copy."""
    with tempfile.TemporaryDirectory() as out:
        source = picture
        arguments = []
        if mode == "in-place":
            source = os.path.join(out, os.path.basename(picture))
            shutil.copyfile(picture, source)
            arguments = ["--in-place", str(box), out, source]
        elif mode:
            arguments = ["--as", mode, str(box), out, source]
        else:
            arguments = [str(box), out, source]
        timing = os.path.join(out, ".time")
        environment = dict(os.environ, LC_ALL="C")
        try:
            done = subprocess.run(["/usr/bin/time", "-f", "%U %S %M", "-o", timing, program, "copyresize"] + arguments,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, timeout=timeout, env=environment)
        except subprocess.TimeoutExpired:
            return float(timeout), 0.0, "timeout", ""
        with open(timing) as f:
            user, system, peak = f.read().split()[-3:]
        reason = done.stderr.decode("utf-8", "replace").strip().splitlines()
        outcome = "ok" if done.returncode == 0 else "refused"
        return float(user) + float(system), int(peak) / 1024, outcome, reason[-1] if reason and outcome != "ok" else ""


def pictures(paths):
    for path in paths:
        if os.path.isdir(path):
            for name in sorted(os.listdir(path)):
                if os.path.isfile(os.path.join(path, name)):
                    yield os.path.join(path, name)
        else:
            yield path


def main():
    parser = argparse.ArgumentParser(usage=__doc__)
    parser.add_argument("--box", type=int, default=32)
    parser.add_argument("--as", dest="mode")
    parser.add_argument("--in-place", dest="mode", action="store_const", const="in-place")
    parser.add_argument("--timeout", type=float, default=300)
    parser.add_argument("--runs", type=int, default=1)
    parser.add_argument("base")
    parser.add_argument("new")
    parser.add_argument("paths", nargs="+")
    a = parser.parse_args()
    print(f"{'picture':32} {'base s':>8} {'base MB':>8} {'base':>8}   {'new s':>8} {'new MB':>8} {'new':>8}")
    for picture in pictures(a.paths):
        rows = {a.base: [], a.new: []}
        for _ in range(a.runs):
            for program in (a.base, a.new):
                rows[program].append(measure(program, picture, a.box, a.mode, a.timeout))
        figures = []
        for program in (a.base, a.new):
            runs = rows[program]
            figures.append((statistics.median(r[0] for r in runs), statistics.median(r[1] for r in runs), runs[-1][2],
                            runs[-1][3]))
        (bs, bm, bo, br), (ns, nm, no, nr) = figures
        print(f"{os.path.basename(picture)[:32]:32} {bs:8.2f} {bm:8.0f} {bo:>8}   {ns:8.2f} {nm:8.0f} {no:>8}")
        for label, reason in (("base", br), ("new", nr)):
            if reason:
                print(f"    {label}: {reason[:150]}")
        sys.stdout.flush()


if __name__ == "__main__":
    main()
