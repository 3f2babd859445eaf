#!/usr/bin/env python3
"""Runs one program on one end-to-end case and compares every output with the golden files.

A case is a directory holding:
  args.txt        the program's arguments, one per line (blanks inside an argument are kept)
  input/          files copied into a fresh working directory before the run (optional)
  links.txt       symbolic links made in the working directory, one "NAME -> TARGET" a line
                  (optional); links are not outputs and are not compared
  expected/       the golden outputs: console.txt (standard output), status.txt (exit status),
                  stderr.txt (standard error, empty when absent) and files/, the exact tree of
                  files the run must leave besides its inputs.
  expected.<variant>/  replaces expected/ for one coefficient variant (integer or z2).
Stopwatch figures and the build stamp are masked; @PROGRAM@ and @VERSION@ in golden texts
stand for the banner name and version of the program under test.
"""
import argparse
import difflib
import os
import re
import shutil
import subprocess
import sys
import tempfile

STOPWATCH = re.compile(r"\S+ proc secs \(\S+ world secs\)")
RATE = re.compile(r"in \S+ sec per chain")
BUILD_STAMP = re.compile(r"( Ver\. \S+) [A-Z][a-z]{2} [ \d]\d \d{4} \d\d:\d\d:\d\d")


def mask(text):
    text = STOPWATCH.sub("T proc secs (T world secs)", text)
    text = RATE.sub("in R sec per chain", text)
    return BUILD_STAMP.sub(r"\1 DATE TIME", text)


def read_text(path):
    with open(path, encoding="utf-8", errors="replace") as f:
        return f.read()


def tree(root):
    found = {}
    for directory, _, names in os.walk(root):
        for name in names:
            path = os.path.join(directory, name)
            if not os.path.islink(path):
                found[os.path.relpath(path, root)] = path
    return found


def make_links(case, work):
    path = os.path.join(case, "links.txt")
    if not os.path.exists(path):
        return
    with open(path, encoding="utf-8") as f:
        for line in f:
            if line.strip():
                name, target = line.rstrip("\n").split(" -> ")
                os.symlink(target, os.path.join(work, name))


def compare(label, expected, actual, failures):
    if expected == actual:
        return
    diff = difflib.unified_diff(expected.splitlines(True), actual.splitlines(True),
                                "expected " + label, "actual " + label)
    failures.append("".join(diff) or "%s differs (line ends?)\n" % label)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--banner", required=True)
    parser.add_argument("--version", required=True)
    parser.add_argument("--variant", required=True)
    parser.add_argument("--case", required=True)
    parser.add_argument("--record", action="store_true",
                        help="write the outputs as the golden files instead of comparing")
    options = parser.parse_args()

    case = options.case
    with open(os.path.join(case, "args.txt"), encoding="utf-8") as f:
        args = [line.rstrip("\n") for line in f if line.rstrip("\n") != ""]
    expected_dir = os.path.join(case, "expected." + options.variant)
    if not os.path.isdir(expected_dir):
        expected_dir = os.path.join(case, "expected")

    work = tempfile.mkdtemp(prefix="vorrel-e2e-")
    try:
        inputs = os.path.join(case, "input")
        if os.path.isdir(inputs):
            shutil.copytree(inputs, work, dirs_exist_ok=True)
        make_links(case, work)
        before = {rel: read_text(path) for rel, path in tree(work).items()}
        run = subprocess.run([options.program] + args, cwd=work, capture_output=True,
                             timeout=120)
        produced = {rel: mask(read_text(path)) for rel, path in tree(work).items()
                    if rel not in before or read_text(path) != before[rel]}
        actual = {"console.txt": mask(run.stdout.decode("utf-8", "replace")),
                  "status.txt": "%d\n" % run.returncode,
                  "stderr.txt": run.stderr.decode("utf-8", "replace")}

        def golden(text):
            return text.replace("@PROGRAM@", options.banner).replace("@VERSION@", options.version)

        def ungolden(text):
            return text.replace(options.banner + " Ver. " + options.version,
                                "@PROGRAM@ Ver. @VERSION@").replace(
                                    "Basic usage: " + options.banner, "Basic usage: @PROGRAM@")

        if options.record:
            shutil.rmtree(expected_dir, ignore_errors=True)
            os.makedirs(os.path.join(expected_dir, "files"))
            for name, text in actual.items():
                if name != "stderr.txt" or text:
                    with open(os.path.join(expected_dir, name), "w", encoding="utf-8") as f:
                        f.write(ungolden(text))
            for rel, text in produced.items():
                path = os.path.join(expected_dir, "files", rel)
                os.makedirs(os.path.dirname(path), exist_ok=True)
                with open(path, "w", encoding="utf-8") as f:
                    f.write(ungolden(text))
            return 0

        failures = []
        for name in ("console.txt", "status.txt", "stderr.txt"):
            path = os.path.join(expected_dir, name)
            expected = golden(read_text(path)) if os.path.exists(path) else ""
            compare(name, expected, actual[name], failures)
        expected_files = tree(os.path.join(expected_dir, "files"))
        for rel in sorted(set(expected_files) | set(produced)):
            if rel not in produced:
                failures.append("missing output file %s\n" % rel)
            elif rel not in expected_files:
                failures.append("unexpected output file %s\n" % rel)
            else:
                compare(rel, golden(read_text(expected_files[rel])), produced[rel], failures)
        if failures:
            sys.stdout.write("".join(failures))
            return 1
        return 0
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
