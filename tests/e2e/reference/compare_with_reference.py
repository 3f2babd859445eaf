#!/usr/bin/python3
"""Runs a program and the same program of a reference build (one whose results a change
must not alter) on seeded level images with hundreds of generators per level, and requires
identical result files, and logs and consoles that differ only in their timing figures.
The program runs with one worker thread and with the default count, the reference with one.

  compare_with_reference.py --program PATH --reference PATH --kind level|pair

Exit status: 0 all identical, 1 a difference or a failed run (or no run at all).
"""

import argparse
import os
import random
import shutil
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "threads"))
sys.path.insert(0, os.path.join(HERE, ".."))
import compare_threads  # noqa: E402  (runs and compares as the thread comparison does)
import plain_images  # noqa: E402


# (seed, shape, number of levels): fields with per-cell noise, so that every level has
# many components and holes (and in 3-D tunnels and cavities).
IMAGES = [(61, (160, 140), 10), (62, (28, 26, 24), 8)]
NOISE = 2  # levels added or taken away per cell, at most

OPTION_SETS = [[], ["simplify=0"], ["shave=0"]]
THREADS = [1, 0]


def noisy_image(seed, shape, levels):
    """A smooth image with every nonzero level moved by up to NOISE, within 1..levels."""
    shape, values = plain_images.smooth_image(seed, shape, levels)
    rng = random.Random(seed + 1000)
    return shape, [0 if v == 0 else min(levels, max(1, v + rng.randint(-NOISE, NOISE))) for v in values]


def cases(kind):
    for seed, shape, levels in IMAGES:
        image = noisy_image(seed, shape, levels)
        tag = "x".join(map(str, shape))
        if kind == "level":
            yield tag, {"image.txt": image}, ["image.txt"]
        else:
            # The same zero cells on both sides: the final sets coincide.
            right = plain_images.with_zero_cells_of(noisy_image(seed + 100, shape, levels), image)
            yield tag, {"left.txt": image, "right.txt": right}, ["leftFile=left.txt", "rightFile=right.txt"]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--reference", required=True)
    parser.add_argument("--kind", choices=["level", "pair"], default="level")
    args = parser.parse_args()
    program = os.path.abspath(args.program)
    reference = os.path.abspath(args.reference)
    root = tempfile.mkdtemp(prefix="reference.")
    problems = []
    runs = failed = 0
    try:
        for tag, inputs, files in cases(args.kind):
            for options in OPTION_SETS:
                arguments = files + options
                expected = compare_threads.run_case(reference, inputs, arguments, 1, root)
                for threads in THREADS:
                    label = "%s %s threads=%d against the reference" % (tag, " ".join(options), threads)
                    found = compare_threads.differences(
                        label, expected, compare_threads.run_case(program, inputs, arguments, threads, root))
                    problems += found
                    runs += 1
                    failed += 1 if found else 0
    except RuntimeError as failure:
        problems.append(str(failure))
        runs += 1
        failed += 1
    finally:
        shutil.rmtree(root, ignore_errors=True)
    for problem in problems:
        print(problem)
    print("%d passed, %d failed" % (runs - failed, failed))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
