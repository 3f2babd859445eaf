#!/usr/bin/env python3
"""Checks that a program's banner carries the time of its last link.

The program is run in a scratch directory on a file that does not exist, which still writes
the banner first. Its build date and time must lie at most a little before the modification
time of the program file, the end of that link: a stamp compiled once into a library stays
behind when a later change relinks the program.
"""
import argparse
import datetime
import os
import re
import subprocess
import sys
import tempfile

BANNER = re.compile(r"\S+ Ver\. \S+ ([A-Z][a-z]{2} +\d+ \d{4} \d\d:\d\d:\d\d)$")
# From the stamp's compilation right before the link to the end of the link.
LINK_SECONDS = 60


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    program = parser.parse_args().program
    with tempfile.TemporaryDirectory(prefix="vorrel-stamp-") as work:
        run = subprocess.run([program, "leftFile=absent.txt", "rightFile=absent.txt", "absent.txt"],
                             cwd=work, capture_output=True, text=True, timeout=60)
    first = run.stdout.splitlines()[0] if run.stdout else ""
    match = BANNER.match(first)
    if not match:
        print("no banner with a build stamp: %r" % first)
        return 1
    stamp = datetime.datetime.strptime(match.group(1), "%b %d %Y %H:%M:%S")
    linked = datetime.datetime.fromtimestamp(os.path.getmtime(program)).replace(microsecond=0)
    behind = (linked - stamp).total_seconds()
    if not -1 <= behind <= LINK_SECONDS:
        print("build stamp %s, program linked %s" % (stamp, linked))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
