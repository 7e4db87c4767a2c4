"""What the side-by-side benchmark scripts share. Ours is timed two ways: as a whole process
(bench/glimmerbench, file to file, the way the other tools run) and in memory (the median record of
a Google Benchmark JSON report). The whole processes of ours and of the other tools run in turn,
round after round, so that a change in the machine's load falls on all of them alike; each figure is
the median of its rounds. The scripts run python with PYTHONPATH=bench (bench/benchsetup.sh)."""
import json
import os
import resource
import statistics
import subprocess
import time

_UNITS = {"ns": 1e9, "us": 1e6, "ms": 1e3, "s": 1.0}

# Rounds of the whole-process comparison, after one warm-up round that is not counted.
ROUNDS = int(os.environ.get("GLIMMER_BENCH_ROUNDS", "5"))


def median_runs(report):
    """{run name: the median record} of a report written with --benchmark_repetitions."""
    return {b["run_name"]: b for b in json.load(open(report))["benchmarks"] if b.get("aggregate_name") == "median"}


def seconds(record):
    return record["real_time"] / _UNITS[record["time_unit"]]


def in_memory(report):
    """{benchmark name without arguments: median seconds} of a report."""
    return {name.split("/")[0]: seconds(b) for name, b in median_runs(report).items()}


def _processor_seconds():
    """User + system seconds of the children waited for so far (their own children included)."""
    usage = resource.getrusage(resource.RUSAGE_CHILDREN)
    return usage.ru_utime + usage.ru_stime


def run_cpu(steps, check=True, capture=False):
    """(wall seconds, processor seconds, standard output) of steps: one command (a list of words) or
    a list of commands run one after the other (their times added and their output joined; the
    output is thrown away unless capture). A step that is a Python function is called, untimed, to
    make ready for the next (clearing what the last run left, say)."""
    if steps and isinstance(steps[0], str):
        steps = [steps]
    wall = cpu = 0.0
    text = ""
    for cmd in steps:
        if callable(cmd):
            cmd()
            continue
        c, s = _processor_seconds(), time.perf_counter()
        done = subprocess.run(cmd, stdout=subprocess.PIPE if capture else subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL, check=check, text=capture)
        wall += time.perf_counter() - s
        cpu += _processor_seconds() - c
        text += done.stdout or ""
    return wall, cpu, text


def run(steps, check=True):
    """Wall time of steps (as run_cpu)."""
    return run_cpu(steps, check)[0]


def alternate_cpu(contenders, rounds=None, check=True, outputs=None):
    """{name: (median wall seconds, median processor seconds)} of contenders ({name: steps}), run in
    turn: every round runs each once, the first of the round moving on one place a round; a first
    warm-up round is not counted. With a dict outputs, outputs[name] gets the standard output of
    each counted run of the contenders it names."""
    rounds = rounds or ROUNDS
    names = list(contenders)
    times = {name: [] for name in names}
    for r in range(rounds + 1):
        for i in range(len(names)):
            name = names[(r + i) % len(names)]
            keep = outputs is not None and name in outputs
            wall, cpu, text = run_cpu(contenders[name], check, keep)
            if r > 0:
                times[name].append((wall, cpu))
                if keep:
                    outputs[name].append(text)
    return {name: (statistics.median(w for w, _ in t), statistics.median(c for _, c in t))
            for name, t in times.items()}


def alternate(contenders, rounds=None, check=True):
    """{name: median wall seconds} of contenders, run in turn as alternate_cpu runs them."""
    return {name: wall for name, (wall, _) in alternate_cpu(contenders, rounds, check).items()}


def compare(report, cases, width=30, rounds=None, check=True):
    """Times each case and prints a table; returns {title: {"ours": s, tool: s, ...}}.
    cases: (title, benchmark name or None, our steps, [(tool name, tool steps), ...]). Our whole
    process and the case's tools are alternated; the in-memory column is the benchmark's median."""
    ours_mem = in_memory(report) if report else {}
    print(f"cores: {os.cpu_count()}; whole processes alternated, median of {rounds or ROUNDS} rounds; "
          "in memory: median of the benchmark's repetitions")
    print(f"{'case':{width}} {'tool':28} {'ours':>9} {'tool':>9} {'ours/tool':>9}   {'in memory':>9} {'mem/tool':>8}")
    results = {}
    for title, bench, ours, tools in cases:
        medians = alternate({"ours": ours, **dict(tools)}, rounds, check)
        results[title] = medians
        o, m = medians["ours"], ours_mem.get(bench, float("nan")) if bench else float("nan")
        if not tools:
            print(f"{title:{width}} {'(ours only)':28} {o*1e3:7.1f}ms {'':9} {'':9}   {m*1e3:7.1f}ms")
        for i, (tool, _) in enumerate(tools):
            t = medians[tool]
            name = title if i == 0 else ""
            print(f"{name:{width}} {tool:28} {o*1e3:7.1f}ms {t*1e3:7.1f}ms {o/t:9.3g}   {m*1e3:7.1f}ms {m/t:8.3g}")
    return results
