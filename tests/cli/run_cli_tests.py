#!/usr/bin/env python3
"""Command-line tests of cfcrypt: tables of command lines with their
expected exit code and output, run against the native program or, with
--emulator, against cfcrypt.exe under Wine.

    run_cli_tests.py --cfcrypt PATH [--emulator WINE-RUN] --devkeys DIR [--filter TEXT]

The tables live in the cases_*.py files beside this one. Each module has
fixtures(root, runner), which writes the files its cases use into the shared
fixture folder (runner.run can call cfcrypt to make them), and CASES, a list
of dicts:
  name       what the case shows
  args       the arguments after "cfcrypt"
  stdin      bytes for standard input (default none)
  code       the expected exit code
  out, err   regular expressions that must match standard output / error
             (re.search, multiline)
  out_exact  the whole expected standard output
  no_out     a regular expression that must NOT match standard output
  after      optional function(case_dir) returning a list of problems, for
             checks on files the command changed
Each case runs in a fresh copy of the fixture folder, so cases may change files.
"""
import argparse
import glob
import importlib.util
import os
import re
import shutil
import subprocess
import sys
import tempfile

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


def check_case(runner, fixtures, case):
    with tempfile.TemporaryDirectory() as tmp:
        cwd = os.path.join(tmp, "case")
        shutil.copytree(fixtures, cwd)
        code, out, err = runner.run(case["args"], cwd, case.get("stdin", b""))
        problems = list(case["after"](cwd)) if "after" in case else []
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
    if "no_out" in case and re.search(case["no_out"], text_out, re.M):
        problems.append("stdout %r matches %r" % (text_out, case["no_out"]))
    return problems


def load_case_modules():
    here = os.path.dirname(os.path.abspath(__file__))
    modules = []
    for path in sorted(glob.glob(os.path.join(here, "cases_*.py"))):
        name = os.path.splitext(os.path.basename(path))[0]
        found = importlib.util.spec_from_file_location(name, path)
        module = importlib.util.module_from_spec(found)
        found.loader.exec_module(module)
        modules.append(module)
    return modules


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
        modules = load_case_modules()
        for m in modules:
            m.fixtures(fixtures, runner)
        for case in [c for m in modules for c in m.CASES]:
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
