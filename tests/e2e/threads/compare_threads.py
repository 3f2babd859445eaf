#!/usr/bin/python3
"""Runs a program with one worker thread and with several on seeded random level images
and requires identical result files, and logs and consoles that differ only in their
timing figures.

  compare_threads.py --program PATH --kind level|pair [--threads N ...]

Exit status: 0 all identical, 1 a difference or a failed run, 77 numpy is not installed.
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "crosscheck"))
sys.path.insert(0, os.path.join(HERE, ".."))
from run_case import mask  # noqa: E402
try:
    import level_images  # noqa: E402  (needs numpy)
except ImportError:
    level_images = None

SKIP = 77

# (seed, shape, number of levels): more levels than threads, so that the window fills.
IMAGES = [(51, (70, 48), 24), (52, (13, 11, 12), 14)]

# Option sets; each is run once per thread count. A two-set run must reach the top level
# (it matches the final sets), so its range only starts higher.
OPTION_SETS = {"level": [
    [],
    ["shave=0"],
    ["simplify=0"],
    ["bx=0.1", "by=0.25", "bz=0.2", "cx=0.85", "cy=0.9", "cz=0.75"],
    ["botLevel=5", "topLevel=11"],
    ["task=inclusions"],
]}
OPTION_SETS["pair"] = OPTION_SETS["level"][:4] + [["botLevel=5"], ["task=inclusions"]]


def run(program, arguments, workdir):
    """The console of one run (raises on a non-zero status)."""
    result = subprocess.run([program] + arguments, cwd=workdir, stdout=subprocess.PIPE,
                            stderr=subprocess.STDOUT, timeout=600)
    console = result.stdout.decode(errors="replace")
    if result.returncode != 0 or "Caught" in console:
        raise RuntimeError("%s ended with status %d:\n%s" % (
            " ".join([program] + arguments), result.returncode, console[-2000:]))
    return console


def outputs(workdir, inputs):
    """Every file the run left, by name; logs masked."""
    found = {}
    for name in sorted(os.listdir(workdir)):
        if name in inputs:
            continue
        with open(os.path.join(workdir, name), encoding="utf-8", errors="replace") as f:
            text = f.read()
        found[name] = mask(text) if name.endswith("out.txt") else text
    return found


def run_case(program, inputs, arguments, threads, root):
    """(console, files) of one run in a fresh directory holding the inputs."""
    workdir = tempfile.mkdtemp(dir=root)
    for name, image in inputs.items():
        with open(os.path.join(workdir, name), "w") as f:
            f.write(level_images.level_file_text(image))
    console = run(program, arguments + ["threads=%d" % threads], workdir)
    files = outputs(workdir, inputs)
    shutil.rmtree(workdir)
    return mask(console), files


def differences(label, reference, other):
    problems = []
    console, files = reference
    other_console, other_files = other
    if sorted(files) != sorted(other_files):
        problems.append("%s: files %s, with one thread %s" % (label, sorted(other_files), sorted(files)))
    for name in sorted(set(files) & set(other_files)):
        if files[name] != other_files[name]:
            problems.append("%s: %s differs" % (label, name))
    if console != other_console:
        problems.append("%s: console differs" % label)
    return problems


def cases(kind):
    for seed, shape, levels in IMAGES:
        image = level_images.random_image(seed, shape, levels, zero_fraction=0.01)
        tag = "x".join(map(str, shape))
        if kind == "level":
            yield tag, {"image.txt": image}, ["image.txt"]
        else:
            # The same zero cells on both sides: the final sets coincide.
            right = level_images.random_image(seed + 100, shape, levels)
            right[right == 0] = 1
            right[image == 0] = 0
            image[right == 0] = 0
            yield tag, {"left.txt": image, "right.txt": right}, ["leftFile=left.txt", "rightFile=right.txt"]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--kind", choices=["level", "pair"], default="level")
    parser.add_argument("--threads", type=int, nargs="+", default=[3, 0])
    args = parser.parse_args()
    args.program = os.path.abspath(args.program)
    if level_images is None:
        print("python3-numpy is not installed: thread comparison skipped")
        return SKIP
    root = tempfile.mkdtemp(prefix="threads.")
    problems = []
    runs = 0
    try:
        for tag, inputs, files in cases(args.kind):
            for options in OPTION_SETS[args.kind]:
                arguments = files + options
                reference = run_case(args.program, inputs, arguments, 1, root)
                for threads in args.threads:
                    label = "%s %s threads=%d" % (tag, " ".join(options), threads)
                    problems += differences(label, reference,
                                            run_case(args.program, inputs, arguments, threads, root))
                    runs += 1
    except RuntimeError as failure:
        problems.append(str(failure))
    finally:
        shutil.rmtree(root, ignore_errors=True)
    for problem in problems:
        print(problem)
    print("%d passed, %d failed" % (runs - min(runs, len(problems)), len(problems)))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
