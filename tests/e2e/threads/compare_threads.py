#!/usr/bin/python3
"""Runs a program with one worker thread and with several on seeded level images and requires
identical result files, and logs and consoles that differ only in their timing figures.

  compare_threads.py --program PATH --kind level|pair [--threads N ...]

The images: smooth random ones with a few holes, tunnels and cavities, under every option
set; and tiled ones with hundreds of generators per level (holes in 2-D, tunnels and cavities
in 3-D), whose levels run the loops inside a level on several threads.
Exit status: 0 all identical, 1 a difference or a failed run (or no run at all).
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, ".."))
import plain_images  # noqa: E402
from run_case import mask  # noqa: E402

# (image maker, seed, shape, number of levels, whether under every option set): more levels
# than threads, so that the window fills. The tiled images run only INNER_OPTION_SETS.
IMAGES = [
    (plain_images.smooth_image, 53, (70, 48), 24, True),
    (plain_images.smooth_image, 54, (13, 11, 12), 14, True),
    (plain_images.tiled_image, 61, (80, 80), 12, False),
    (plain_images.tiled_image, 62, (40, 40, 12), 10, False),
]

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
# The option sets that change the work inside a level: shaving off leaves more cells, no
# simplification more intervals.
INNER_OPTION_SETS = [[], ["shave=0", "simplify=0"]]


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
            f.write(plain_images.level_file_text(image))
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
    """(label, inputs by file name, file arguments, option sets) per image."""
    for make, seed, shape, levels, every_option_set in IMAGES:
        image = make(seed, shape, levels, zero_fraction=0.01)
        label = "%s %s" % (make.__name__, "x".join(map(str, shape)))
        option_sets = OPTION_SETS[kind] if every_option_set else INNER_OPTION_SETS
        if kind == "level":
            yield label, {"image.txt": image}, ["image.txt"], option_sets
        else:
            # The same zero cells on both sides: the final sets coincide.
            right = plain_images.with_zero_cells_of(make(seed + 100, shape, levels), image)
            yield (label, {"left.txt": image, "right.txt": right},
                   ["leftFile=left.txt", "rightFile=right.txt"], option_sets)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--kind", choices=["level", "pair"], default="level")
    parser.add_argument("--threads", type=int, nargs="+", default=[3, 0])
    args = parser.parse_args()
    args.program = os.path.abspath(args.program)
    root = tempfile.mkdtemp(prefix="threads.")
    problems = []
    runs = 0
    try:
        for tag, inputs, files, option_sets in cases(args.kind):
            for options in option_sets:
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
    return 1 if problems or runs == 0 else 0


if __name__ == "__main__":
    sys.exit(main())
