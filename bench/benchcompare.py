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


def photo_files(work):
    """The bench photo that vipscompare.sh makes in work, as (ppm, v), and the outputs (out_ppm, out_v)."""
    j = lambda name: f"{work}/{name}"
    return j("photo.ppm"), j("photo.v"), j("out.ppm"), j("out.v")


def vips_convert_table(report, work, cases, width=32):
    """Prints our medians from report beside vips and convert, with the ratios to each tool's net time.
    cases: (title, benchmark name, vips command, convert command); commands None for rows of ours only.
    Net is a tool's time minus its baseline: opening the photo and writing a 16 x 16 crop (process
    start, reading the header, and for convert the full PPM decode)."""
    import os
    ppm, v, out_ppm, out_v = photo_files(work)
    ours = {name.split("/")[0]: seconds(b) for name, b in median_runs(report).items()}
    vips_base = best(["vips", "crop", v, out_v, "0", "0", "16", "16"])
    im_base = best(["convert", ppm, "-crop", "16x16+0+0", out_ppm])
    print(f"cores: {os.cpu_count()}; tool baselines (start, open, 16x16 crop): vips {vips_base*1e3:.0f} ms, "
          f"convert {im_base*1e3:.0f} ms")
    print(f"{'case':{width}} {'ours':>8} {'vips':>8} {'net':>8} {'convert':>8} {'net':>8}  ours/vips(net)  ours/convert(net)")
    for title, bench, vcmd, icmd in cases:
        o = ours.get(bench, float("nan"))
        if vcmd is None:
            print(f"{title:{width}} {o*1e3:7.1f}ms")
            continue
        tv, ti = best(vcmd), best(icmd)
        nv, ni = max(tv - vips_base, 1e-6), max(ti - im_base, 1e-6)
        print(f"{title:{width}} {o*1e3:7.1f}ms {tv*1e3:7.1f}ms {nv*1e3:7.1f}ms {ti*1e3:7.1f}ms {ni*1e3:7.1f}ms"
              f"  {o/nv:13.2f}  {o/ni:17.2f}")
