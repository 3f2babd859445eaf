#!/usr/bin/python3
"""Runs a level program under a limit of its address space (RLIMIT_AS).

  address_space.py --program PATH

- threads=1000 over 1001 levels, under a limit that leaves no room for 1000 thread stacks:
  the run fails with one line that names the option `threads`.
- A smooth 2000 x 2000 image of 20 levels whose levels, computed beside each other, need more
  memory than the limit, while one thread fits in it: threads=1 and the default thread count both complete under
  the limit, with the same files, and logs and consoles that differ only in their timing
  figures.
- Images of noise (2-D 1000 x 1000 of 4 levels, 3-D 40 x 40 x 40 of 5), whose levels take
  several times the memory per cube of smooth ones: the default thread count completes under
  a limit of 1.25 times the peak resident memory of threads=1, with the files of threads=1.
- 3-D noise of 80 x 80 x 80 and 5 levels, whose interval search maps hundreds of thousands of
  long images: threads=1 completes under the peak resident memory of threads=2 and SLACK, with
  the files of threads=2 (fewer threads never need more memory).

Exit status: 0 passed, 1 failed, 77 numpy is not installed.
"""

import argparse
import os
import resource
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "crosscheck"))
sys.path.insert(0, os.path.join(HERE, ".."))
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "bench"))
from run_case import mask  # noqa: E402
from plain_images import write_noise  # noqa: E402
try:
    import bench_level  # noqa: E402  (needs numpy)
except ImportError:
    bench_level = None

SKIP = 77
MiB = 1 << 20
HOLES = os.path.join(HERE, "..", "data", "level", "holes2d_all", "input", "holes2d.txt")
# Room beyond the peak resident memory of a one-thread run for what is mapped but not
# resident (the program, its libraries, freed blocks the heap keeps).
SLACK = 256 * MiB


def limited(limit):
    def apply():
        resource.setrlimit(resource.RLIMIT_AS, (limit, limit))
    return apply


def run(program, arguments, workdir, limit=None):
    """(status, console, peak resident bytes) of one run."""
    with open(os.path.join(workdir, "console.txt"), "w") as console:
        process = subprocess.Popen([program] + arguments, cwd=workdir, stdout=console,
                                   stderr=subprocess.STDOUT, preexec_fn=limited(limit) if limit else None)
        _, status, usage = os.wait4(process.pid, 0)
    with open(os.path.join(workdir, "console.txt"), errors="replace") as f:
        text = f.read()
    os.remove(os.path.join(workdir, "console.txt"))
    return os.waitstatus_to_exitcode(status), text, usage.ru_maxrss * 1024


def outputs(workdir, inputs):
    found = {}
    for name in sorted(os.listdir(workdir)):
        if name in inputs:
            continue
        with open(os.path.join(workdir, name), errors="replace") as f:
            text = f.read()
        found[name] = mask(text) if name.endswith("out.txt") else text
    return found


def threads_that_cannot_start(program, root):
    workdir = tempfile.mkdtemp(dir=root)
    shutil.copy(HOLES, os.path.join(workdir, "holes2d.txt"))
    status, console, _ = run(program, ["holes2d.txt", "threads=1000", "topLevel=1001"], workdir, 1024 * MiB)
    expected = "Caught exception: Cannot start 1000 threads (option threads=1000): Resource temporarily unavailable\n"
    if status != 1 or expected not in console:
        return ["threads=1000 under a 1 GiB limit: status %d, console ends %r" % (status, console[-500:])]
    return []


def fresh_directory(root, image, name="smooth.txt"):
    workdir = tempfile.mkdtemp(dir=root)
    os.symlink(image, os.path.join(workdir, name))
    return workdir


def run_on_noise(program, root, image, threads, limit=None):
    """(status, console, peak resident bytes, (masked console, outputs)) of a run on noise.txt,
    `threads` None for the default count."""
    arguments = ["noise.txt", "storeMatrices=0"] + ([] if threads is None else ["threads=%d" % threads])
    workdir = fresh_directory(root, image, "noise.txt")
    status, console, peak = run(program, arguments, workdir, limit)
    result = (mask(console), outputs(workdir, ["noise.txt"]))
    shutil.rmtree(workdir)
    return status, console, peak, result


def noise_within_a_quarter_more_than_one_thread(program, root):
    problems = []
    for dims, levels in [((1000, 1000), 4), ((40, 40, 40), 5)]:
        name = "x".join(map(str, dims))
        image = os.path.join(root, "noise.txt")
        write_noise(image, dims, levels, 18)
        status, console, peak, one = run_on_noise(program, root, image, 1)
        if status != 0:
            problems.append("noise %s, threads=1: status %d, console ends %r" % (name, status, console[-500:]))
            continue
        limit = peak * 5 // 4
        status, console, _, default = run_on_noise(program, root, image, None, limit)
        if status != 0 or "Caught" in console:
            problems.append("noise %s, the default thread count under %d MiB: status %d, console ends %r" % (
                name, limit // MiB, status, console[-500:]))
        elif default != one:
            problems.append("noise %s under %d MiB: the default thread count writes other files or output "
                            "than threads=1" % (name, limit // MiB))
    return problems


def one_thread_within_the_peak_of_two(program, root):
    image = os.path.join(root, "noise.txt")
    write_noise(image, (80, 80, 80), 5, 18)
    status, console, peak, two = run_on_noise(program, root, image, 2)
    if status != 0:
        return ["noise 80^3, threads=2: status %d, console ends %r" % (status, console[-500:])]
    limit = peak + SLACK
    status, console, _, one = run_on_noise(program, root, image, 1, limit)
    if status != 0 or "Caught" in console:
        return ["noise 80^3, threads=1 under %d MiB: status %d, console ends %r" % (
            limit // MiB, status, console[-500:])]
    if one != two:
        return ["noise 80^3: threads=1 under %d MiB writes other files or output than threads=2" % (limit // MiB)]
    return []


def levels_beside_each_other(program, root):
    image = os.path.join(root, "smooth.txt")
    bench_level.write_level_file(image, bench_level.SmoothImage((2000, 2000), 20, 2028), None,
                                 os.path.join(root, "smooth.field"))
    inputs = ["smooth.txt"]
    arguments = ["smooth.txt", "task=inclusions"]
    runs = {}
    for label, threads in [("unlimited", 0), ("one thread", 1)]:
        workdir = fresh_directory(root, image)
        runs[label] = run(program, arguments + ["threads=%d" % threads], workdir)
        shutil.rmtree(workdir)
    limit = runs["one thread"][2] + SLACK
    problems = []
    if runs["unlimited"][2] <= limit:
        problems.append("the default thread count peaks at %d MiB, within the limit of %d MiB: the case "
                        "tests nothing" % (runs["unlimited"][2] // MiB, limit // MiB))
    results = {}
    for threads in [1, 0]:
        workdir = fresh_directory(root, image)
        status, console, _ = run(program, arguments + ["threads=%d" % threads], workdir, limit)
        if status != 0 or "Caught" in console:
            problems.append("threads=%d under %d MiB: status %d, console ends %r" % (
                threads, limit // MiB, status, console[-500:]))
        results[threads] = (mask(console), outputs(workdir, inputs))
        shutil.rmtree(workdir)
    if not problems and results[0] != results[1]:
        problems.append("under %d MiB the default thread count writes other files or output than "
                        "threads=1" % (limit // MiB))
    return problems


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    args = parser.parse_args()
    if bench_level is None:
        print("numpy is not installed: skipped")
        return SKIP
    program = os.path.abspath(args.program)
    root = tempfile.mkdtemp(prefix="address_space.")
    try:
        cases = [threads_that_cannot_start, levels_beside_each_other, noise_within_a_quarter_more_than_one_thread,
                 one_thread_within_the_peak_of_two]
        found = [case(program, root) for case in cases]
    finally:
        shutil.rmtree(root)
    for problem in sum(found, []):
        print(problem)
    failed = sum(1 for problems in found if problems)
    print("%d passed, %d failed" % (len(cases) - failed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
