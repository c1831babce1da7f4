#!/usr/bin/env python3
"""Runs the README's examples as a reader would: every ```sh block that
follows a line <!-- example: run -->, in order, as one script under sh -eu,
in an empty folder holding a copy of devkeys/, with cfcrypt on PATH. Any
command that fails stops the run and fails the test.

    run_readme_examples.py --readme README.md --bin DIR --devkeys DIR
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile

MARK = "<!-- example: run -->"


def runnable_blocks(text):
    blocks = re.findall(r"^" + re.escape(MARK) + r"[ \t]*\n```sh\n(.*?)^```[ \t]*$", text,
                        re.M | re.S)
    if text.count(MARK) != len(blocks):
        sys.exit("FAIL: %d %s marks, but %d of them stand right before a ```sh block" %
                 (text.count(MARK), MARK, len(blocks)))
    return blocks


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--readme", required=True)
    ap.add_argument("--bin", required=True)
    ap.add_argument("--devkeys", required=True)
    args = ap.parse_args()
    with open(args.readme) as f:
        blocks = runnable_blocks(f.read())
    if not blocks:
        sys.exit("FAIL: no runnable examples in %s" % args.readme)

    env = dict(os.environ, PATH=os.path.abspath(args.bin) + os.pathsep + os.environ["PATH"],
               LC_ALL="C")
    with tempfile.TemporaryDirectory() as work:
        shutil.copytree(args.devkeys, os.path.join(work, "devkeys"))
        script = "".join(blocks)
        p = subprocess.run(["sh", "-eux", "-c", script], cwd=work, env=env,
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=240)
    print(p.stdout.decode("utf-8", "replace"))
    if p.returncode != 0:
        sys.exit("FAIL: the README's examples stopped with exit status %d (the last command "
                 "above)" % p.returncode)
    print("%d runnable block(s) of the README ran" % len(blocks))


if __name__ == "__main__":
    main()
