#!/usr/bin/python3
"""Stops a level program with SIGTERM in the middle of its interval search.

  stopped_run.py --program PATH

3-D noise of 80 x 80 x 80 and 5 levels, one thread: once the files of grade 0 are written and
while grade 1 is searched, the run is stopped. The interval table then holds the 5 lines of
grade 0, and the files of grade 1 are not there.

Exit status: 0 passed, 1 failed.
"""

import argparse
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from plain_images import write_noise  # noqa: E402

LEVELS = 5


def stopped_in_grade_one(program, workdir):
    write_noise(os.path.join(workdir, "noise.txt"), (80, 80, 80), LEVELS, 18)
    grade0 = os.path.join(workdir, "noise.txt.intervalPaths.grade0.txt")
    grade1 = os.path.join(workdir, "noise.txt.intervals.grade1.txt")
    with open(os.path.join(workdir, "console.txt"), "w") as console:
        process = subprocess.Popen([program, "noise.txt", "storeMatrices=0", "threads=1"], cwd=workdir,
                                   stdout=console, stderr=subprocess.STDOUT)
        try:
            while not os.path.exists(grade0) and process.poll() is None:
                time.sleep(0.02)
            # The table's lines of the grade follow its files at once.
            time.sleep(0.3)
            if process.poll() is not None or os.path.exists(grade1):
                return ["the run got past grade 1 before it was stopped: the case tests nothing"]
            process.send_signal(signal.SIGTERM)
        finally:
            status = process.wait()
    if status != -signal.SIGTERM:
        return ["the stopped run ended with status %d" % status]
    problems = []
    if os.path.exists(grade1):
        problems.append("the files of grade 1 are there")
    with open(os.path.join(workdir, "noise.txt.intervalTable.txt")) as f:
        table = f.read()
    if table.count("\n") != LEVELS or not table.endswith("\n"):
        problems.append("the interval table holds %r, not the %d lines of grade 0" % (table, LEVELS))
    return problems


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    args = parser.parse_args()
    workdir = tempfile.mkdtemp(prefix="stopped_run.")
    try:
        problems = stopped_in_grade_one(os.path.abspath(args.program), workdir)
    finally:
        shutil.rmtree(workdir)
    for problem in problems:
        print(problem)
    print("failed" if problems else "passed")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
