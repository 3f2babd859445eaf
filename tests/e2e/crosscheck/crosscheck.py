#!/usr/bin/python3
"""Runs a level or two-set program on seeded random level images and requires its Betti
file and interval files to agree with GUDHI's persistence of the same filtration.

  crosscheck.py --program PATH --kind level|pair --field 2|prime
  crosscheck.py --dry-run            (generator and oracle only, no program)

Exit status: 0 all agree, 1 a disagreement or a failed run, 77 GUDHI or numpy is not installed.
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
from collections import Counter

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
try:
    import gudhi  # noqa: F401
    import numpy as np
    import level_images
    import oracle
    MISSING_MODULE = None
except ImportError as error:  # the Debian package of module m is python3-m
    MISSING_MODULE = error.name

SKIP = 77

# (seed, shape, number of levels)
RANDOM_CASES = [
    (11, (5, 7), 4), (12, (12, 9), 6), (13, (24, 31), 10), (14, (48, 40), 16),
    (15, (80, 64), 30), (16, (33, 17), 12), (17, (64, 64), 60),
    (21, (5, 6, 4), 4), (22, (10, 9, 8), 6), (23, (16, 14, 12), 8), (24, (24, 24, 20), 12),
    (25, (20, 12, 9), 20),
]


# seed, shape, levels of the images of noise
NOISE_CASES = [(51, (40, 36), 6), (52, (13, 12, 10), 5), (53, (18, 16, 15), 9)]


def fixed_cases():
    yield "ring", level_images.ring_image()
    yield "twisted_torus", level_images.twisted_torus_image()
    yield "one_level", np.full((6, 5), 3, dtype=int)
    binary = level_images.random_image(31, (20, 20), 2, zero_fraction=0.0)
    yield "binary", np.where(binary == 2, 0, 1)  # 0/1: the top level is 2


def level_cases():
    yield from fixed_cases()
    for seed, shape, levels in RANDOM_CASES:
        yield "random%d_%s" % (seed, "x".join(map(str, shape))), \
            level_images.random_image(seed, shape, levels)
    for seed, shape, levels in NOISE_CASES:
        yield "noise%d_%s" % (seed, "x".join(map(str, shape))), level_images.noise_image(seed, shape, levels)
    yield "noisy_twisted_torus", level_images.noisy_twisted_torus_image(54, 8)


def pair_cases():
    """Pairs of one box whose final sets (all cells below the top level) coincide."""
    for seed, shape, levels in RANDOM_CASES[::2]:
        left = level_images.random_image(seed, shape, levels, zero_fraction=0.02)
        left.flat[0] = 0
        right = level_images.random_image(seed + 100, shape, levels)
        right[right == 0] = 1
        right[left == 0] = 0
        yield "pair%d_%s" % (seed, "x".join(map(str, shape))), left, right
    same = level_images.random_image(41, (20, 16), 8)
    yield "same_file", same, same
    torus = level_images.twisted_torus_image()  # Z2 and integer intervals differ
    yield "twisted_torus", torus, torus


def read_intervals(path):
    lines = Counter()
    with open(path) as f:
        for line in f:
            if line.strip():
                start, end = line.split()
                lines[(int(start), int(end))] += 1
    return lines


def read_betti(path):
    with open(path) as f:
        return [[int(v) for v in line.split()] for line in f if line.strip()]


def compare_side(label, prefix, image, field):
    """Messages for every disagreement of the result files under prefix with the oracle."""
    bottom, top, expected = oracle.expected_intervals(image, field)
    problems = []
    for grade, lines in enumerate(expected):
        path = prefix + "intervals.grade%d.txt" % grade
        if not os.path.exists(path):
            problems.append("%s: missing %s" % (label, path))
            continue
        got = read_intervals(path)
        if got != lines:
            problems.append("%s grade %d: intervals differ\n  missing %s\n  extra   %s" % (
                label, grade, sorted((lines - got).elements()), sorted((got - lines).elements())))
    path = prefix + "betti.txt"
    if not os.path.exists(path):
        problems.append("%s: missing %s" % (label, path))
    else:
        want = oracle.betti_lines(bottom, top, expected)
        got = read_betti(path)
        if got != want:
            problems.append("%s: Betti lines differ (levels %d..%d)\n  want %s\n  got  %s" % (
                label, bottom, top, want, got))
    return problems


def run_program(command, workdir):
    result = subprocess.run(command, cwd=workdir, stdout=subprocess.PIPE,
                            stderr=subprocess.STDOUT, timeout=600)
    output = result.stdout.decode(errors="replace")
    if result.returncode != 0 or "Caught" in output:
        return ["%s ended with status %d:\n%s" % (" ".join(command), result.returncode,
                                                    output[-2000:])]
    return []


def write_image(workdir, name, image):
    with open(os.path.join(workdir, name), "w") as f:
        f.write(level_images.level_file_text(image))


def level_runs(file_name, image):
    """(label, commands) per way of running a level program; each must give the same files.
    The last one computes the intervals from the matrices that an earlier run stored."""
    bottom, top, _ = oracle.run_levels(image)
    return [
        ("", [[file_name]]),
        (" simplify=0 shave=0", [[file_name, "simplify=0", "shave=0"]]),
        (" from stored matrices", [
            [file_name, "task=inclusions"],
            [file_name, "task=intervals", "embDim=%d" % image.ndim, "botLevel=%d" % bottom,
             "topLevel=%d" % top]]),
    ]


def remove_results(workdir, file_name):
    for name in os.listdir(workdir):
        if name.startswith(file_name + "."):
            os.remove(os.path.join(workdir, name))


def check_level(program, field, workdir):
    problems = []
    for name, image in level_cases():
        file_name = name + ".txt"
        write_image(workdir, file_name, image)
        for label, commands in level_runs(file_name, image):
            remove_results(workdir, file_name)
            failed = []
            for arguments in commands:
                failed = failed or run_program([program] + arguments, workdir)
            problems += failed or compare_side(
                name + label, os.path.join(workdir, file_name + "."), image, field)
    return problems


def check_pair(program, field, workdir):
    problems = []
    for name, left, right in pair_cases():
        left_name, right_name = name + ".left.txt", name + ".right.txt"
        write_image(workdir, left_name, left)
        write_image(workdir, right_name, right)
        failed = run_program([program, "leftFile=" + left_name, "rightFile=" + right_name], workdir)
        if failed:
            problems += failed
            continue
        problems += compare_side(name + " left", os.path.join(workdir, left_name + "."), left, field)
        problems += compare_side(name + " right", os.path.join(workdir, right_name + "."), right, field)
    return problems


def dry_run():
    """Generates every case and prints the oracle's intervals per field."""
    for name, image in level_cases():
        for field in (2, oracle.LARGE_PRIME):
            bottom, top, intervals = oracle.expected_intervals(image, field)
            counts = [sum(grade.values()) for grade in intervals]
            print("%-22s field %5d levels %d..%d intervals per grade %s" % (
                name, field, bottom, top, counts))
    for name, left, right in pair_cases():
        print("%-22s shape %s zeros %d" % (name, left.shape, int((left == 0).sum())))
        assert ((left == 0) == (right == 0)).all()
    return 0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program")
    parser.add_argument("--kind", choices=["level", "pair"], default="level")
    parser.add_argument("--field", choices=["2", "prime"], default="prime")
    parser.add_argument("--dry-run", action="store_true")
    parser.add_argument("--keep", action="store_true", help="keep the work directory")
    args = parser.parse_args()
    if MISSING_MODULE:
        print("python3-%s is not installed: cross-check skipped" % MISSING_MODULE)
        return SKIP
    if args.dry_run:
        return dry_run()
    if not args.program:
        parser.error("--program is required")
    field = 2 if args.field == "2" else oracle.LARGE_PRIME
    workdir = tempfile.mkdtemp(prefix="crosscheck.")
    try:
        check = check_level if args.kind == "level" else check_pair
        problems = check(os.path.abspath(args.program), field, workdir)
    finally:
        if not args.keep:
            shutil.rmtree(workdir, ignore_errors=True)
    for problem in problems:
        print(problem)
    if problems:
        print("%d disagreement(s) with the independent computation" % len(problems))
        return 1
    print("all results agree with the independent computation (field %d)" % field)
    return 0


if __name__ == "__main__":
    sys.exit(main())
