#!/usr/bin/python3
"""Benchmark of the level program on deterministic smooth and noise level images.

  bench/bench_level.py [--cases NAME ...] [--task all|inclusions] [--options KEY=VALUE ...]
                       [--threads N ...] [--address-space GIB] [--reference PATH]
                       [--no-gudhi] [--gudhi-timeout SECONDS] [--program PATH] [--workdir DIR]

For each image it runs the program (by default build/release/bin/vorrelLevel of this
repository) with the task, with threads=1 and with the default thread count (or the counts
of --threads), prints the time of each phase as the program's log reports it (summed over
the levels; with several threads the levels overlap) and the wall time and peak resident
memory of each run, and, when python3-gudhi is present and --no-gudhi is not given, the time
and peak memory of GUDHI's persistence of the same image and the ratios of the program's
figures to GUDHI's. GUDHI is skipped, with a line saying why, where its estimated memory
exceeds what the machine has available, and stopped after --gudhi-timeout seconds.

With --reference PATH a second program (say the build of the previous commit) runs on the
same image with the same thread counts; its time and memory are printed beside the
program's, and every result file of the two must be the same (logs with their timing figures
masked): a difference is printed and makes the exit status 1.

With --address-space GIB the program (and the reference) run under that limit of their
address space, as `ulimit -v` sets it.

Smooth cases are sums of Gaussian bumps cut into levels; noise cases ("-noise-" in the name)
draw every cell's level uniformly from 1..levels. The default cases are 2d (1000x1000) and
3d (128^3), of 100 levels each; the larger ones (see --help) take minutes and many GB.
Images are generated and written slab by slab, so that even the largest needs little memory
in this script. Not a test: it checks nothing but the comparison with --reference, and its
figures depend on the machine.
"""

import argparse
import hashlib
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

import numpy as np

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
DEFAULT_PROGRAM = os.path.join(REPO, "build", "release", "bin", "vorrelLevel")

# Name: (sizes, number of levels); "-noise-" in a name: uniform random levels per cell.
CASES = {
    "2d": ((1000, 1000), 100),
    "3d": ((128, 128, 128), 100),
    "2d-4000-20levels": ((4000, 4000), 20),
    "2d-8000-4levels": ((8000, 8000), 4),
    "2d-16000-4levels": ((16000, 16000), 4),
    "3d-200-16levels": ((200, 200, 200), 16),
    "3d-256-20levels": ((256, 256, 256), 20),
    "3d-400-4levels": ((400, 400, 400), 4),
    "3d-500-4levels": ((500, 500, 500), 4),
    "2d-noise-1000-4levels": ((1000, 1000), 4),
    "2d-noise-1000-8levels": ((1000, 1000), 8),
    "2d-noise-2000-20levels": ((2000, 2000), 20),
    "3d-noise-40-5levels": ((40, 40, 40), 5),
    "3d-noise-80-5levels": ((80, 80, 80), 5),
    "3d-noise-128-20levels": ((128, 128, 128), 20),
}
DEFAULT_CASES = ["2d", "3d"]
BUMPS = 150
# Cells per generated slab: a few tens of MB of working arrays.
SLAB_CELLS = 1 << 22
# One worker thread, and the default (one per hardware thread).
THREAD_COUNTS = [1, 0]
# GUDHI's peak memory per cell of the cubical complex ((2n+1)^d cells for n^d pixels), rough
# upper bounds read off its runs on smooth and noise images (noise: about 87 bytes on the
# 1000^2 noise case), and the share of the available memory that a run of it may take
# before it is skipped.
GUDHI_BYTES_PER_CELL = {"smooth": 40, "noise": 100}
GUDHI_MEMORY_SHARE = 0.8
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


class SmoothImage:
    """A sum of Gaussian bumps of both signs cut into `levels` levels (1..levels).

    Each bump is separable, the product of one factor per axis, so that any slab of the
    image (a range of its last coordinate) is computed from the factors alone."""

    def __init__(self, shape, levels, seed):
        rng = np.random.default_rng(seed)
        axes = [np.arange(n, dtype=np.float32) for n in shape]
        scale = max(shape) / 20.0
        self.shape = shape
        self.levels = levels
        self.bumps = []
        for _ in range(BUMPS):
            width = np.float32(rng.uniform(0.4, 1.6) * scale)
            height = np.float32(rng.uniform(-1.0, 1.0))
            factors = [np.exp(-((a - rng.uniform(0, len(a))) ** 2) / (2 * width * width)) for a in axes]
            self.bumps.append((height, factors))
        inner = int(np.prod(shape[:-1]))
        self.slab_depth = max(1, SLAB_CELLS // inner)

    def slabs(self):
        """(start, stop) ranges of the last coordinate, in order."""
        last = self.shape[-1]
        return [(start, min(start + self.slab_depth, last)) for start in range(0, last, self.slab_depth)]

    def field(self, start, stop):
        """The real-valued field at the cells whose last coordinate is in start..stop-1."""
        field = np.zeros(self.shape[:-1] + (stop - start,), dtype=np.float32)
        for height, factors in self.bumps:
            bump = factors[0]
            for factor in factors[1:-1]:
                bump = np.multiply.outer(bump, factor)
            field += height * np.multiply.outer(bump, factors[-1][start:stop])
        return field

    def level_slabs(self, scratch_path):
        """The levels slab by slab, in order. The field goes through scratch_path on disk:
        its range must be known before any level."""
        lo, hi = np.float32(np.inf), np.float32(-np.inf)
        with open(scratch_path, "wb") as scratch:
            for start, stop in self.slabs():
                slab = self.field(start, stop)
                lo, hi = min(lo, slab.min()), max(hi, slab.max())
                scratch.write(slab.tobytes(order="F"))
        with open(scratch_path, "rb") as scratch:
            for start, stop in self.slabs():
                slab_shape = self.shape[:-1] + (stop - start,)
                slab = np.fromfile(scratch, dtype=np.float32, count=int(np.prod(slab_shape)))
                slab = slab.reshape(slab_shape, order="F")
                levels = np.floor((slab - lo) / (hi - lo) * self.levels).astype(np.int32) + 1
                yield np.clip(levels, 1, self.levels)
        os.remove(scratch_path)


class NoiseImage:
    """Every cell's level drawn uniformly from 1..levels, slab by slab from one generator."""

    def __init__(self, shape, levels, seed):
        self.shape = shape
        self.levels = levels
        self.seed = seed
        inner = int(np.prod(shape[:-1]))
        self.slab_depth = max(1, SLAB_CELLS // inner)

    def level_slabs(self, scratch_path):
        del scratch_path  # no field to keep
        rng = np.random.default_rng(self.seed)
        last = self.shape[-1]
        for start in range(0, last, self.slab_depth):
            depth = min(self.slab_depth, last - start)
            slab = rng.integers(1, self.levels + 1, size=self.shape[:-1] + (depth,), dtype=np.int32)
            yield np.asfortranarray(slab)


def make_image(name):
    shape, levels = CASES[name]
    if "-noise-" in name:
        return NoiseImage(shape, levels, seed=3026 + len(shape))
    return SmoothImage(shape, levels, seed=2026 + len(shape))


def write_level_file(path, image, npy_path, scratch_path):
    """Writes the level file (dimension, sizes with x first, then the levels with x fastest)
    slab by slab, and, when npy_path is given, the levels as a .npy array for GUDHI."""
    npy = open(npy_path, "wb") if npy_path else None
    if npy:
        np.lib.format.write_array_header_1_0(
            npy, {"descr": np.lib.format.dtype_to_descr(np.dtype(np.int32)), "fortran_order": True,
                  "shape": image.shape})
    words = np.array([str(v) for v in range(image.levels + 1)])
    row = image.shape[0]
    with open(path, "w") as f:
        f.write(" ".join([str(len(image.shape))] + [str(n) for n in image.shape]) + "\n")
        for levels in image.level_slabs(scratch_path):
            if npy:
                npy.write(levels.tobytes(order="F"))
            text = words[levels.flatten(order="F")]
            f.write("".join(" ".join(text[k:k + row].tolist()) + "\n" for k in range(0, text.size, row)))
    if npy:
        npy.close()


# Measures the peak memory of a command from a small process of its own: the figure that the
# kernel gives this script's children includes the memory of the script at the fork.
TIME = "/usr/bin/time"


def run_measured(command, cwd, log_path, address_space=0, timeout=None):
    """Runs a command with its output in log_path, under an address-space limit of
    address_space bytes when not 0 (through prlimit, which execs the command), and killed
    after timeout seconds when given; returns (wall seconds, peak RSS in MiB, status), status
    None when the timeout killed it. The peak is measured by /usr/bin/time where it is
    installed (Debian's package time), else it may include this script's memory."""
    if address_space:
        command = ["prlimit", "--as=%d" % address_space, "--"] + command
    peak_path = log_path + ".peak"
    timed = os.access(TIME, os.X_OK)
    if timed:
        command = [TIME, "-f", "%M", "-o", peak_path] + command
    killed = False
    with open(log_path, "w") as log:
        start = time.monotonic()
        process = subprocess.Popen(command, cwd=cwd, stdout=log, stderr=subprocess.STDOUT, start_new_session=True)
        while True:
            pid, status, usage = os.wait4(process.pid, os.WNOHANG)
            if pid:
                break
            if timeout is not None and not killed and time.monotonic() - start > timeout:
                os.killpg(process.pid, 9)
                killed = True
            time.sleep(0.02)
        wall = time.monotonic() - start
    process.returncode = os.waitstatus_to_exitcode(status)
    peak = usage.ru_maxrss / 1024.0
    if timed:
        with open(peak_path) as f:
            figures = [line for line in f.read().split() if line.isdigit()]
        os.remove(peak_path)
        if figures:
            peak = int(figures[-1]) / 1024.0
    return wall, peak, None if killed else process.returncode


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


def available_memory():
    """MemAvailable of /proc/meminfo in bytes, None where it cannot be read."""
    try:
        with open("/proc/meminfo") as f:
            for line in f:
                if line.startswith("MemAvailable:"):
                    return int(line.split()[1]) * 1024
    except OSError:
        pass
    return None


def gudhi_skip_reason(name):
    """Why GUDHI cannot finish on the image of this case here, or None."""
    cells = 1
    for n in CASES[name][0]:
        cells *= 2 * n + 1
    estimate = cells * GUDHI_BYTES_PER_CELL["noise" if "-noise-" in name else "smooth"]
    available = available_memory()
    if available is not None and estimate > GUDHI_MEMORY_SHARE * available:
        return "its estimated peak of %.1f GiB exceeds %.0f%% of the %.1f GiB available" % (
            estimate / 2**30, 100 * GUDHI_MEMORY_SHARE, available / 2**30)
    return None


def run_gudhi(npy_path, file_name, workdir, timeout):
    """GUDHI's run on the saved image: (build+persistence seconds, peak MiB), or None."""
    gudhi_log = os.path.join(workdir, file_name + ".gudhi.txt")
    gudhi_wall, gudhi_peak, gudhi_status = run_measured(
        [sys.executable, os.path.abspath(__file__), "--gudhi-worker", npy_path], workdir, gudhi_log,
        timeout=timeout)
    if gudhi_status is None:
        print("GUDHI: stopped after %.0f s (--gudhi-timeout), peak memory %.0f MiB so far" % (gudhi_wall, gudhi_peak))
        return None
    with open(gudhi_log) as f:
        lines = f.read().strip().splitlines()
    if gudhi_status != 0 or not lines:
        print("GUDHI run failed (status %d, see %s)" % (gudhi_status, gudhi_log))
        return None
    figures = json.loads(lines[-1])
    total = figures["build"] + figures["persistence"]
    print("GUDHI CubicalComplex (field %d): build %.2f s, persistence %.2f s, %d pairs, "
          "peak memory %.0f MiB (process wall %.2f s)" % (
              GUDHI_FIELD, figures["build"], figures["persistence"], figures["pairs"],
              gudhi_peak, gudhi_wall))
    return total, gudhi_peak


def ratio(value, reference):
    return "%.2f" % (value / reference) if reference > 0 else "-"


MASKS = [(re.compile(r"\S+ proc secs \(\S+ world secs\)"), "T proc secs (T world secs)"),
         (re.compile(r"in \S+ sec per chain"), "in R sec per chain"),
         (re.compile(r"( Ver\. \S+) [A-Z][a-z]{2} [ \d]\d \d{4} \d\d:\d\d:\d\d"), r"\1 DATE TIME")]


def result_files(directory, level_file):
    """Every file a run left in its directory but the level file: the log as its text with
    the timing figures and build stamp masked, any other file as a digest of its bytes, read
    a block at a time (the matrices file of a noise image takes tens of GB)."""
    found = {}
    for name in sorted(os.listdir(directory)):
        if name == level_file or name.endswith(".console.txt"):
            continue
        path = os.path.join(directory, name)
        if name.endswith("out.txt"):
            with open(path, errors="replace") as f:
                text = f.read()
            for pattern, replacement in MASKS:
                text = pattern.sub(replacement, text)
            found[name] = text
            continue
        digest = hashlib.sha256()
        with open(path, "rb") as f:
            for block in iter(lambda: f.read(1 << 20), b""):
                digest.update(block)
        found[name] = digest.hexdigest()
    return found


def run_program(program, file_name, workdir, tag, arguments, address_space):
    """One run of a program in a directory of its own beside the level file; returns
    (wall, peak, status, directory)."""
    directory = os.path.join(workdir, tag)
    shutil.rmtree(directory, ignore_errors=True)
    os.makedirs(directory)
    os.symlink(os.path.join("..", file_name), os.path.join(directory, file_name))
    log_path = os.path.join(directory, "%s.console.txt" % file_name)
    wall, peak, status = run_measured([program, file_name] + arguments, directory, log_path, address_space)
    print("%s %s: status %s, wall %.2f s, peak memory %.0f MiB" % (
        os.path.basename(program), " ".join(arguments), status, wall, peak))
    for phase, (proc, world, count) in phase_figures(log_path).items():
        if count:
            print("  %-38s %9.2f proc s %9.2f world s%s" % (
                phase, proc, world, "" if count == 1 else "  (sum of %d lines)" % count))
    return wall, peak, status, directory


def bench_case(name, programs, workdir, task, options, thread_counts, address_space, with_gudhi, gudhi_timeout):
    """Returns whether the reference, when given, left the same files as the program."""
    shape, levels = CASES[name]
    image = make_image(name)
    file_name = "bench%s.txt" % name
    skip = gudhi_skip_reason(name) if with_gudhi else None
    npy_path = os.path.join(workdir, file_name + ".npy") if with_gudhi and not skip else None
    start = time.monotonic()
    write_level_file(os.path.join(workdir, file_name), image, npy_path,
                     os.path.join(workdir, file_name + ".field.f32"))
    print("\n=== %s image %s, levels 1..%d (generated in %.1f s) ===" % (
        name, "x".join(map(str, shape)), levels, time.monotonic() - start))

    runs = []
    same = True
    for threads in thread_counts:
        label = "threads=%d" % threads
        arguments = ["task=" + task, label] + options
        outcome = []
        for role, program in programs:
            wall, peak, status, directory = run_program(
                program, file_name, workdir, "%s.%s" % (role, label), arguments, address_space)
            runs.append(("%s %s%s" % (role, label, " (default)" if threads <= 0 else ""), wall, peak))
            outcome.append((status, result_files(directory, file_name)))
        if len(outcome) == 2:
            (status, files), (reference_status, reference_files) = outcome
            differing = [n for n in sorted(set(files) | set(reference_files)) if files.get(n) != reference_files.get(n)]
            if status != reference_status:
                differing.insert(0, "exit status %s against %s" % (status, reference_status))
            if differing:
                same = False
                print("DIFFERENT from the reference with %s: %s" % (label, ", ".join(differing)))
            else:
                print("same files as the reference with %s" % label)

    gudhi = None
    if skip:
        print("GUDHI: skipped, %s" % skip)
    elif with_gudhi:
        gudhi = run_gudhi(npy_path, file_name, workdir, gudhi_timeout)
        os.remove(npy_path)
    print("%-34s %9s %11s %12s %14s" % ("", "wall s", "peak MiB", "time ratio", "memory ratio"))
    for label, wall, peak in runs:
        print("%-34s %9.2f %11.0f %12s %14s" % (
            label, wall, peak, ratio(wall, gudhi[0]) if gudhi else "-", ratio(peak, gudhi[1]) if gudhi else "-"))
    if gudhi:
        print("%-34s %9.2f %11.0f %12s %14s" % ("GUDHI build+persistence", gudhi[0], gudhi[1], "1", "1"))
    elif not with_gudhi:
        print("GUDHI: not run, so no ratios")
    return same


def program_options(values, parser):
    """The extra program options; threads and task are the benchmark's own."""
    for value in values:
        key = value.split("=", 1)[0]
        if "=" not in value or not key:
            parser.error("--options takes key=value words, not %r" % value)
        if key == "threads":
            parser.error("--options: give the thread counts as --threads")
        if key == "task":
            parser.error("--options: give the task as --task")
    return values


def main():
    parser = argparse.ArgumentParser(
        description="Times vorrelLevel (threads=1 and the default thread count) and GUDHI on smooth and noise images.")
    parser.add_argument("--program", help="the level program (default: %s)" % DEFAULT_PROGRAM)
    parser.add_argument("--reference", metavar="PATH",
                        help="a second level program run beside it, whose result files must be the same")
    parser.add_argument("--cases", nargs="+", choices=list(CASES), default=DEFAULT_CASES, metavar="NAME",
                        help="images to time, of: %s (default: %s)" % (", ".join(CASES), " ".join(DEFAULT_CASES)))
    parser.add_argument("--task", choices=["all", "inclusions"], default="all",
                        help="the program's task (default: all)")
    parser.add_argument("--options", nargs="+", default=[], metavar="KEY=VALUE",
                        help="further program options, such as storeMatrices=0")
    parser.add_argument("--threads", nargs="+", type=int, default=THREAD_COUNTS, metavar="N",
                        help="the thread counts to run, 0 the default (default: 1 0)")
    parser.add_argument("--address-space", type=float, default=0, metavar="GIB",
                        help="run the programs under this limit of their address space, in GiB")
    parser.add_argument("--no-gudhi", action="store_true", help="skip GUDHI's runs (and the ratios)")
    parser.add_argument("--gudhi-timeout", type=float, default=1800, metavar="SECONDS",
                        help="stop a GUDHI run after this long (default: 1800)")
    parser.add_argument("--workdir", help="directory of the level files and logs (default: a new one in /tmp)")
    parser.add_argument("--gudhi-worker", metavar="NPY", help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.gudhi_worker:
        return gudhi_worker(args.gudhi_worker)
    options = program_options(args.options, parser)
    programs = [("program", os.path.abspath(args.program or DEFAULT_PROGRAM))]
    if args.reference:
        programs.append(("reference", os.path.abspath(args.reference)))
    for role, program in programs:
        if os.access(program, os.X_OK):
            continue
        build = os.path.join(REPO, "build", "release")
        sys.stderr.write(
            "bench_level.py: %s is not built.\n" % program if role == "program" and args.program is None
            else "bench_level.py: no program at %s.\n" % program)
        sys.stderr.write("Build the release programs with\n"
                         "  cmake -S %s -B %s -DCMAKE_BUILD_TYPE=Release\n"
                         "  cmake --build %s -j 4\n"
                         "or name another build with --program PATH.\n" % (REPO, build, build))
        return 2
    with_gudhi = not args.no_gudhi
    if with_gudhi and not gudhi_present():
        print("GUDHI: python3-gudhi not installed, comparison skipped")
        with_gudhi = False
    workdir = args.workdir or tempfile.mkdtemp(prefix="bench.")
    os.makedirs(workdir, exist_ok=True)
    print("work directory: %s" % workdir)
    for role, program in programs:
        print("%s: %s task=%s %s" % (role, program, args.task, " ".join(options)))
    if args.address_space:
        print("address-space limit: %.1f GiB" % args.address_space)
    address_space = int(args.address_space * 2**30)
    same = True
    for name in args.cases:
        same &= bench_case(name, programs, workdir, args.task, options, args.threads, address_space,
                           with_gudhi, args.gudhi_timeout)
    return 0 if same else 1


if __name__ == "__main__":
    sys.exit(main())
