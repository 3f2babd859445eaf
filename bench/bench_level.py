#!/usr/bin/python3
"""Benchmark of the level program on deterministic smooth level images.

  bench/bench_level.py --program build/<dir>/bin/vorrelLevel [--cases 2d 3d] [--workdir DIR]

For each image (2-D 1000x1000 and 3-D 128^3, 100 levels each) it runs the program with
task=all, with threads=1 and with the default thread count, prints the time of each phase as
the program's log reports it (summed over the levels; with several threads the levels overlap)
and the peak resident memory of each run, and, when python3-gudhi is present, the time and peak memory
of GUDHI's persistence of the same image and the ratio of the two total times.
Not a test: it checks nothing and its figures depend on the machine.
"""

import argparse
import json
import os
import re
import subprocess
import sys
import tempfile
import time

import numpy as np

CASES = {"2d": (1000, 1000), "3d": (128, 128, 128)}
LEVELS = 100
# One worker thread, and the default (one per hardware thread).
THREAD_COUNTS = [1, 0]
# Over a large prime field, as the integer programs are cross-checked.
GUDHI_FIELD = 10007

# Log lines whose stopwatch figures make up the phases; summed when a line repeats per level.
PHASES = [
    ("  sublevel sets, shaving and homology", r"Construction of the filter took"),
    ("  inclusion matrices", r"Construction of matrices took"),
    ("inclusion task", r"Inclusion maps computation time is"),
    ("interval task", r"Total persistence intervals computation time is"),
    ("whole run", r"Total computation time is"),
]
STOPWATCH = re.compile(r"([0-9.e+-]+) proc secs \(([0-9.e+-]+) world secs\)")


def smooth_image(shape, seed):
    """A sum of Gaussian bumps of both signs cut into LEVELS levels (1..LEVELS)."""
    rng = np.random.default_rng(seed)
    axes = [np.arange(n, dtype=np.float32) for n in shape]
    field = np.zeros(shape, dtype=np.float32)
    scale = max(shape) / 20.0
    for _ in range(150):
        width = np.float32(rng.uniform(0.4, 1.6) * scale)
        height = np.float32(rng.uniform(-1.0, 1.0))
        # A separable Gaussian: the product of one factor per axis.
        factors = [np.exp(-((a - rng.uniform(0, len(a))) ** 2) / (2 * width * width)) for a in axes]
        bump = factors[0]
        for factor in factors[1:]:
            bump = np.multiply.outer(bump, factor)
        field += height * bump
    lo, hi = field.min(), field.max()
    levels = np.floor((field - lo) / (hi - lo) * LEVELS).astype(np.int32) + 1
    return np.clip(levels, 1, LEVELS)


def write_level_file(path, image):
    """Dimension, sizes (x first), then the levels with x fastest."""
    values = image.flatten(order="F")
    row = image.shape[0]
    with open(path, "w") as f:
        f.write(" ".join([str(image.ndim)] + [str(n) for n in image.shape]) + "\n")
        text = values.astype(str)
        for start in range(0, values.size, row):
            f.write(" ".join(text[start:start + row]) + "\n")


def run_measured(command, cwd, log_path):
    """Runs a command with its output in log_path; returns (wall seconds, peak RSS in MiB, status)."""
    with open(log_path, "w") as log:
        start = time.monotonic()
        process = subprocess.Popen(command, cwd=cwd, stdout=log, stderr=subprocess.STDOUT)
        _, status, usage = os.wait4(process.pid, 0)
        wall = time.monotonic() - start
    process.returncode = os.waitstatus_to_exitcode(status)
    return wall, usage.ru_maxrss / 1024.0, process.returncode


def phase_figures(log_path):
    sums = {name: [0.0, 0.0, 0] for name, _ in PHASES}
    with open(log_path, errors="replace") as log:
        for line in log:
            for name, pattern in PHASES:
                if re.search(pattern, line):
                    match = STOPWATCH.search(line)
                    if match:
                        sums[name][0] += float(match.group(1))
                        sums[name][1] += float(match.group(2))
                        sums[name][2] += 1
    return sums


def gudhi_worker(npy_path):
    """Child process: GUDHI's persistence of the saved image; prints its times as JSON."""
    import gudhi

    image = np.load(npy_path)
    start = time.monotonic()
    complex_ = gudhi.CubicalComplex(top_dimensional_cells=image.astype(np.float64))
    built = time.monotonic()
    pairs = complex_.persistence(homology_coeff_field=GUDHI_FIELD)
    done = time.monotonic()
    print(json.dumps({"build": built - start, "persistence": done - built, "pairs": len(pairs)}))
    return 0


def gudhi_present():
    try:
        import gudhi  # noqa: F401
        return True
    except ImportError:
        return False


def bench_case(name, program, workdir):
    shape = CASES[name]
    image = smooth_image(shape, seed=2026 + len(shape))
    file_name = "bench%s.txt" % name
    start = time.monotonic()
    write_level_file(os.path.join(workdir, file_name), image)
    print("\n=== %s image %s, levels 1..%d (generated in %.1f s) ===" % (
        name, "x".join(map(str, shape)), int(image.max()), time.monotonic() - start))

    walls = {}
    for threads in THREAD_COUNTS:
        label = "threads=%d" % threads
        log_path = os.path.join(workdir, "%s.%s.console.txt" % (file_name, label))
        wall, peak, status = run_measured([program, file_name, "task=all", label], workdir, log_path)
        walls[threads] = wall
        print("%s task=all %s%s: status %d, wall %.2f s, peak memory %.0f MiB" % (
            os.path.basename(program), label, " (default)" if threads == 0 else "", status, wall, peak))
        figures = phase_figures(log_path)
        for phase, (proc, world, count) in figures.items():
            if count:
                print("  %-38s %9.2f proc s %9.2f world s%s" % (
                    phase, proc, world, "" if count == 1 else "  (sum of %d lines)" % count))

    if not gudhi_present():
        print("GUDHI: python3-gudhi not installed, comparison skipped")
        return
    npy_path = os.path.join(workdir, file_name + ".npy")
    np.save(npy_path, image)
    gudhi_log = os.path.join(workdir, file_name + ".gudhi.txt")
    gudhi_wall, gudhi_peak, gudhi_status = run_measured(
        [sys.executable, os.path.abspath(__file__), "--gudhi-worker", npy_path], workdir, gudhi_log)
    with open(gudhi_log) as f:
        lines = f.read().strip().splitlines()
    if gudhi_status != 0 or not lines:
        print("GUDHI run failed (status %d)" % gudhi_status)
        return
    figures = json.loads(lines[-1])
    gudhi_total = figures["build"] + figures["persistence"]
    print("GUDHI CubicalComplex (field %d): build %.2f s, persistence %.2f s, %d pairs, "
          "peak memory %.0f MiB (process wall %.2f s)" % (
              GUDHI_FIELD, figures["build"], figures["persistence"], figures["pairs"],
              gudhi_peak, gudhi_wall))
    for threads in THREAD_COUNTS:
        print("ratio %s threads=%d wall / GUDHI build+persistence: %.2f" % (
            os.path.basename(program), threads,
            walls[threads] / gudhi_total if gudhi_total > 0 else float("inf")))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program")
    parser.add_argument("--cases", nargs="+", choices=sorted(CASES), default=["2d", "3d"])
    parser.add_argument("--workdir")
    parser.add_argument("--gudhi-worker", metavar="NPY")
    args = parser.parse_args()
    if args.gudhi_worker:
        return gudhi_worker(args.gudhi_worker)
    if not args.program:
        parser.error("--program is required")
    program = os.path.abspath(args.program)
    workdir = args.workdir or tempfile.mkdtemp(prefix="bench.")
    os.makedirs(workdir, exist_ok=True)
    print("work directory: %s" % workdir)
    for name in args.cases:
        bench_case(name, program, workdir)
    return 0


if __name__ == "__main__":
    sys.exit(main())
