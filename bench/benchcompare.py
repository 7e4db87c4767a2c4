"""What the side-by-side benchmark scripts share: our medians from a Google Benchmark JSON report
and the best time of a tool run as a process. The scripts run python with PYTHONPATH=bench."""
import json
import subprocess
import time

_UNITS = {"ns": 1e9, "us": 1e6, "ms": 1e3, "s": 1.0}


def median_runs(report):
    """{run name: the median record} of a report written with --benchmark_repetitions."""
    return {b["run_name"]: b for b in json.load(open(report))["benchmarks"] if b.get("aggregate_name") == "median"}


def seconds(record):
    return record["real_time"] / _UNITS[record["time_unit"]]


def best(cmd, runs=5, check=True):
    """The shortest wall time of runs runs of cmd, output thrown away."""
    t = []
    for _ in range(runs):
        s = time.perf_counter()
        subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=check)
        t.append(time.perf_counter() - s)
    return min(t)
