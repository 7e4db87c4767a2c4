"""What the side-by-side benchmark scripts share. Ours is timed two ways: as a whole process
(bench/glimmerbench, file to file, the way the other tools run) and in memory (the median record of
a Google Benchmark JSON report). The whole processes of ours and of the other tools run in turn,
round after round, so that a change in the machine's load falls on all of them alike; each figure is
the median of its rounds (the minimum is printed beside it). Every process runs pinned with taskset to
the same cores (GLIMMER_BENCH_CORES, a taskset list; default the first four this script may use) and
is told the same thread count, one per pinned core: ours through GLIMMER_BENCH_THREADS, the other
tools through their own variables (VIPS_CONCURRENCY, MAGICK_THREAD_LIMIT, OMP_NUM_THREADS) or, where a
tool only takes a flag, through THREADS in its command. The scripts run python with PYTHONPATH=bench
(bench/benchsetup.sh)."""
import json
import os
import resource
import statistics
import subprocess
import time

_UNITS = {"ns": 1e9, "us": 1e6, "ms": 1e3, "s": 1.0}

# Rounds of the whole-process comparison, after one warm-up round that is not counted.
ROUNDS = int(os.environ.get("GLIMMER_BENCH_ROUNDS", "5"))


def _cores():
    text = os.environ.get("GLIMMER_BENCH_CORES")
    if not text:
        return sorted(os.sched_getaffinity(0))[:4]
    cores = []
    for part in text.split(","):
        first, _, last = part.partition("-")
        cores += range(int(first), int(last or first) + 1)
    return sorted(set(cores))


# The cores every timed process is pinned to, and the thread count each side is given (one per core).
CORES = _cores()
THREADS = len(CORES)
_PIN = ["taskset", "-c", ",".join(map(str, CORES))]
_THREAD_ENV = {name: str(THREADS) for name in
               ("GLIMMER_BENCH_THREADS", "VIPS_CONCURRENCY", "MAGICK_THREAD_LIMIT", "OMP_NUM_THREADS")}


def pinned(cmd):
    """cmd (a list of words) as it is timed: pinned to CORES."""
    return _PIN + list(cmd)


def setting():
    """One line saying how the processes run, with the load average at the time."""
    load = " ".join(open("/proc/loadavg").read().split()[:3])
    return (f"pinned to cores {','.join(map(str, CORES))}, {THREADS} threads each side; "
            f"load average {load} (machine: {os.cpu_count()} processors)")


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
        done = subprocess.run(pinned(cmd), stdout=subprocess.PIPE if capture else subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL, check=check, text=capture,
                              env={**os.environ, **_THREAD_ENV})
        wall += time.perf_counter() - s
        cpu += _processor_seconds() - c
        text += done.stdout or ""
    return wall, cpu, text


def run(steps, check=True):
    """Wall time of steps (as run_cpu)."""
    return run_cpu(steps, check)[0]


def alternate_runs(contenders, rounds=None, check=True, outputs=None):
    """{name: [(wall seconds, processor seconds) of each counted round]} of contenders ({name: steps}),
    run in turn: every round runs each once, the first of the round moving on one place a round; a
    first warm-up round is not counted. With a dict outputs, outputs[name] gets the standard output
    of each counted run of the contenders it names."""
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
    return times


def alternate_cpu(contenders, rounds=None, check=True, outputs=None):
    """{name: (median wall seconds, median processor seconds)} of contenders, run as alternate_runs."""
    return {name: (statistics.median(w for w, _ in t), statistics.median(c for _, c in t))
            for name, t in alternate_runs(contenders, rounds, check, outputs).items()}


def alternate(contenders, rounds=None, check=True):
    """{name: median wall seconds} of contenders, run in turn as alternate_cpu runs them."""
    return {name: wall for name, (wall, _) in alternate_cpu(contenders, rounds, check).items()}


def compare(report, cases, width=30, rounds=None, check=True):
    """Times each case and prints a table; returns {title: {"ours": s, tool: s, ...}} (median wall).
    cases: (title, benchmark name or None, our steps, [(tool name, tool steps), ...]). Our whole
    process and the case's tools are alternated; the in-memory column is the benchmark's median."""
    ours_mem = in_memory(report) if report else {}
    print(f"{setting()}; whole processes alternated, {rounds or ROUNDS} rounds; "
          "in memory: median of the benchmark's repetitions")
    print(f"{'case':{width}} {'tool':28} {'ours med':>9} {'min':>8} {'tool med':>9} {'min':>8} {'ratio':>6}"
          f"   {'ours cpu':>8} {'tool cpu':>8} {'ratio':>6}   {'in memory':>9}")
    results = {}
    for title, bench, ours, tools in cases:
        runs = alternate_runs({"ours": ours, **dict(tools)}, rounds, check)
        wall = {n: statistics.median(w for w, _ in t) for n, t in runs.items()}
        low = {n: min(w for w, _ in t) for n, t in runs.items()}
        cpu = {n: statistics.median(c for _, c in t) for n, t in runs.items()}
        results[title] = wall
        o, m = wall["ours"], ours_mem.get(bench, float("nan")) if bench else float("nan")
        if not tools:
            print(f"{title:{width}} {'(ours only)':28} {o:8.3f}s {low['ours']:7.3f}s {'':9} {'':8} {'':6}"
                  f"   {cpu['ours']:7.2f}s {'':8} {'':6}   {m*1e3:7.1f}ms")
        for i, (tool, _) in enumerate(tools):
            t = wall[tool]
            name = title if i == 0 else ""
            print(f"{name:{width}} {tool:28} {o:8.3f}s {low['ours']:7.3f}s {t:8.3f}s {low[tool]:7.3f}s {o/t:6.3g}"
                  f"   {cpu['ours']:7.2f}s {cpu[tool]:7.2f}s {cpu['ours']/max(cpu[tool], 1e-9):6.3g}"
                  f"   {m*1e3:7.1f}ms")
    return results
