#!/usr/bin/env python3
"""Runs a program on level files given through named pipes and requires the console and the
files of the same run on plain files, for a 2-D and a 3-D image; a pair program given one pipe
as both files must refuse it at once.

  read_through_pipe.py --program PATH --kind level|pair

Exit status: 0 the same, 1 a difference or a failed or hung run, 77 (saying so) where no
named pipe can be made.
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import threading

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, ".."))
import plain_images  # noqa: E402
from run_case import mask  # noqa: E402

SKIP = 77
# A run of these small images takes well under a second; one that waits this long hangs.
TIMEOUT_SECONDS = 60
IMAGES = [(71, (20, 16), 6), (72, (8, 7, 6), 6)]


def inputs_of(kind, seed, shape, levels):
    """The level files of one run by name, and the program's file arguments."""
    image = plain_images.smooth_image(seed, shape, levels, zero_fraction=0.02)
    if kind == "level":
        return {"image.txt": image}, ["image.txt"]
    right = plain_images.with_zero_cells_of(plain_images.smooth_image(seed + 100, shape, levels), image)
    return {"left.txt": image, "right.txt": right}, ["leftFile=left.txt", "rightFile=right.txt"]


def write_into_pipe(path, text):
    """Writes the text into the named pipe once a reader opened it (a daemon thread: a run
    that never opens the pipe leaves it waiting until the script ends)."""
    def write():
        try:
            with open(path, "w") as pipe:
                pipe.write(text)
        except BrokenPipeError:
            pass  # the reader closed the pipe before reading all of it
    threading.Thread(target=write, daemon=True).start()


def run(program, arguments, workdir, inputs, through_pipes):
    """(masked console, files besides the inputs) of one run, or raises RuntimeError."""
    for name, image in inputs.items():
        path = os.path.join(workdir, name)
        text = plain_images.level_file_text(image)
        if through_pipes:
            os.mkfifo(path)
            write_into_pipe(path, text)
        else:
            with open(path, "w") as f:
                f.write(text)
    command = [program] + arguments
    try:
        result = subprocess.run(command, cwd=workdir, stdout=subprocess.PIPE,
                                stderr=subprocess.STDOUT, timeout=TIMEOUT_SECONDS)
    except subprocess.TimeoutExpired:
        raise RuntimeError("%s hangs (no end after %d s)" % (" ".join(command), TIMEOUT_SECONDS))
    console = result.stdout.decode(errors="replace")
    if result.returncode != 0:
        raise RuntimeError("%s ended with status %d:\n%s" % (" ".join(command), result.returncode,
                                                              console[-2000:]))
    files = {}
    for name in sorted(os.listdir(workdir)):
        if name not in inputs:
            with open(os.path.join(workdir, name), encoding="utf-8", errors="replace") as f:
                files[name] = mask(f.read())
    return mask(console), files


def one_pipe_as_both_sides(program, workdir):
    """A problem of a pair run given one named pipe as both files (which it must refuse at
    once: the pipe can be read only once), or None."""
    path = os.path.join(workdir, "both.txt")
    os.mkfifo(path)
    command = [program, "leftFile=both.txt", "rightFile=./both.txt"]
    try:
        result = subprocess.run(command, cwd=workdir, stdout=subprocess.PIPE,
                                stderr=subprocess.STDOUT, timeout=TIMEOUT_SECONDS)
    except subprocess.TimeoutExpired:
        return "%s hangs (no end after %d s)" % (" ".join(command), TIMEOUT_SECONDS)
    console = result.stdout.decode(errors="replace")
    expected = ("The files both.txt and ./both.txt are one named pipe, which can be read only once: "
                "give the two sides apart")
    if result.returncode != 1 or expected not in console:
        return "%s ended with status %d, without \"%s\":\n%s" % (" ".join(command), result.returncode,
                                                                  expected, console[-2000:])
    return None


def pipes_available(root):
    if not hasattr(os, "mkfifo"):
        return False
    try:
        os.mkfifo(os.path.join(root, "probe"))
    except OSError:
        return False
    os.remove(os.path.join(root, "probe"))
    return True


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--kind", choices=["level", "pair"], default="level")
    args = parser.parse_args()
    program = os.path.abspath(args.program)
    root = tempfile.mkdtemp(prefix="named-pipe.")
    problems = []
    try:
        if not pipes_available(root):
            print("named pipes (mkfifo) are not available here: the run through named pipes is skipped")
            return SKIP
        for seed, shape, levels in IMAGES:
            label = "x".join(map(str, shape))
            inputs, arguments = inputs_of(args.kind, seed, shape, levels)
            try:
                plain = run(program, arguments, tempfile.mkdtemp(dir=root), inputs, False)
                piped = run(program, arguments, tempfile.mkdtemp(dir=root), inputs, True)
            except RuntimeError as failure:
                problems.append("%s: %s" % (label, failure))
                continue
            names = sorted(set(plain[1]) | set(piped[1]))
            differing = [n for n in names if plain[1].get(n) != piped[1].get(n)]
            if piped[0] != plain[0]:
                differing.insert(0, "the console")
            if differing:
                problems.append("%s: through named pipes %s differ" % (label, ", ".join(differing)))
        if args.kind == "pair":
            problem = one_pipe_as_both_sides(program, tempfile.mkdtemp(dir=root))
            if problem:
                problems.append("one pipe as both files: %s" % problem)
    finally:
        shutil.rmtree(root, ignore_errors=True)
    for problem in problems:
        print(problem)
    print("%d images, %d failed" % (len(IMAGES), len(problems)))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
