#!/usr/bin/env python3
"""Command-line tests of cfcrypt: a table of command lines with their
expected exit code and output, run against the native program or, with
--emulator, against cfcrypt.exe under Wine.

    run_cli_tests.py --cfcrypt PATH [--emulator WINE-RUN] --devkeys DIR

Each case runs in a fresh copy of a fixture folder, so cases may change files.
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile

ABC_DIGEST = "A9B864015E2ACD14FFF7C474974D2C0880F8EDF1000000000000000000000000"


class Runner:
    def __init__(self, cfcrypt, emulator, devkeys):
        self.cfcrypt = cfcrypt
        self.emulator = emulator
        self.devkeys = devkeys
        self.passed = 0
        self.failed = 0

    def run(self, args, cwd, stdin=b""):
        cmd = ([self.emulator] if self.emulator else []) + [self.cfcrypt] + args
        # Output goes to files, not pipes: helper processes of Wine may keep a
        # pipe open after the program itself has ended.
        with tempfile.TemporaryFile() as fout, tempfile.TemporaryFile() as ferr:
            p = subprocess.run(cmd, cwd=cwd, input=stdin, stdout=fout, stderr=ferr, timeout=120)
            fout.seek(0)
            ferr.seek(0)
            out = fout.read().replace(b"\r\n", b"\n")
            err = ferr.read().replace(b"\r\n", b"\n")
        return p.returncode, out, err


def build_fixtures(root, runner):
    """Files shared by the cases; each case gets its own copy."""
    with open(os.path.join(root, "abc.txt"), "wb") as f:
        f.write(b"abc")
    with open(os.path.join(root, "empty.txt"), "wb"):
        pass
    os.mkdir(os.path.join(root, "folder"))
    with open(os.path.join(root, "folder", "inner.txt"), "wb") as f:
        f.write(b"inner file\n")
    with open(os.path.join(root, "abc.list"), "w") as f:
        f.write(ABC_DIGEST + "  abc.txt\n")
    with open(os.path.join(root, "bad.list"), "w") as f:
        f.write(ABC_DIGEST.replace("A9", "00", 1) + "  abc.txt\n")
    with open(os.path.join(root, "missing.list"), "w") as f:
        f.write(ABC_DIGEST + "  nowhere.txt\n")


# Each case: name, arguments, expected exit code, and checks on the output:
# "out" / "err" are regular expressions that must match (re.search) the
# standard output / error; "out_exact" is the whole standard output.
CASES = [
    dict(name="no arguments", args=[], code=2, err=r"usage: cfcrypt"),
    dict(name="help", args=["--help"], code=0, out=r"digest"),
    dict(name="unknown command", args=["frobnicate"], code=2, err=r"unknown command frobnicate"),
    dict(name="digest of a file", args=["digest", "abc.txt"], code=0,
         out_exact=ABC_DIGEST + "  abc.txt\n"),
    dict(name="digest of stdin", args=["digest"], stdin=b"abc", code=0,
         out_exact=ABC_DIGEST + "  -\n"),
    dict(name="digest of - and a file", args=["digest", "-", "abc.txt"], stdin=b"abc", code=0,
         out_exact=ABC_DIGEST + "  -\n" + ABC_DIGEST + "  abc.txt\n"),
    dict(name="digest of a text", args=["digest", "--text", "abc"], code=0,
         out_exact=ABC_DIGEST + "\n"),
    dict(name="digest of the default text", args=["digest", "--text", ""], code=0,
         out=r"^[0-9A-F]{40}0{24}\n$"),
    dict(name="digest of an empty file", args=["digest", "empty.txt"], code=0,
         out=r"^[0-9A-F]{40}0{24}  empty.txt\n$"),
    dict(name="digest of a missing file", args=["digest", "nowhere.txt"], code=2,
         err=r"data nowhere.txt: no such file"),
    dict(name="digest of a folder", args=["digest", "folder"], code=2, err=r"data folder: "),
    dict(name="digest goes on after a bad file", args=["digest", "nowhere.txt", "abc.txt"], code=2,
         out_exact=ABC_DIGEST + "  abc.txt\n"),
    dict(name="digest --text without text", args=["digest", "--text"], code=2, err=r"--text"),
    dict(name="digest unknown option", args=["digest", "--bogus"], code=2, err=r"unknown option"),
    dict(name="check a good list", args=["digest", "--check", "abc.list"], code=0,
         out_exact="abc.txt: OK\n"),
    dict(name="check a bad list", args=["digest", "--check", "bad.list"], code=1,
         out_exact="abc.txt: FAILED\n", err=r"did NOT match"),
    dict(name="check a missing listed file", args=["digest", "--check", "missing.list"], code=1,
         out=r"nowhere.txt: FAILED"),
    dict(name="check a missing list", args=["digest", "--check", "none.list"], code=2,
         err=r"list none.list: no such file"),
    dict(name="check a list that is no list", args=["digest", "--check", "abc.txt"], code=2,
         err=r"not digest lines"),
]


def check_case(runner, fixtures, case):
    with tempfile.TemporaryDirectory() as tmp:
        cwd = os.path.join(tmp, "case")
        shutil.copytree(fixtures, cwd)
        code, out, err = runner.run(case["args"], cwd, case.get("stdin", b""))
    problems = []
    if code != case["code"]:
        problems.append("exit code %d, expected %d" % (code, case["code"]))
    text_out = out.decode("utf-8", "replace")
    text_err = err.decode("utf-8", "replace")
    if "out_exact" in case and text_out != case["out_exact"]:
        problems.append("stdout %r, expected %r" % (text_out, case["out_exact"]))
    if "out" in case and not re.search(case["out"], text_out, re.M):
        problems.append("stdout %r does not match %r" % (text_out, case["out"]))
    if "err" in case and not re.search(case["err"], text_err, re.M):
        problems.append("stderr %r does not match %r" % (text_err, case["err"]))
    return problems


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--cfcrypt", required=True)
    ap.add_argument("--emulator")
    ap.add_argument("--devkeys", required=True)
    ap.add_argument("--filter", default="")
    a = ap.parse_args()
    emulator = os.path.abspath(a.emulator) if a.emulator else None
    runner = Runner(os.path.abspath(a.cfcrypt), emulator, os.path.abspath(a.devkeys))
    with tempfile.TemporaryDirectory() as tmp:
        fixtures = os.path.join(tmp, "fixtures")
        os.mkdir(fixtures)
        build_fixtures(fixtures, runner)
        for case in CASES:
            if a.filter and a.filter not in case["name"]:
                continue
            problems = check_case(runner, fixtures, case)
            if problems:
                runner.failed += 1
                print("FAIL %s: %s" % (case["name"], "; ".join(problems)))
            else:
                runner.passed += 1
                print("ok   %s" % case["name"])
    print("%d passed, %d failed" % (runner.passed, runner.failed))
    return 0 if runner.failed == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
