#!/usr/bin/env python3
"""Command-line tests of cfcrypt: tables of command lines with their
expected exit code and output, run against the native program or, with
--emulator, against cfcrypt.exe under Wine.

    run_cli_tests.py --cfcrypt PATH [--emulator WINE-RUN] --devkeys DIR [--filter TEXT]
                     [--tables NAME,...]

The tables live in the cases_*.py files beside this one; --tables runs only
the named ones (sign for cases_sign.py), which is how ctest runs them, one
test a table, side by side. Each module has
fixtures(root, runner), which writes the files its cases use into the shared
fixture folder (runner.run can call cfcrypt to make them), and CASES, a list
of dicts:
  name       what the case shows
  args       the arguments after "cfcrypt"
  stdin      bytes for standard input (default none), or a str: the file to
             read it from (a device such as /dev/zero; with native)
  code       the expected exit code
  out, err   regular expressions that must match standard output / error
             (re.search, multiline)
  out_exact  the whole expected standard output
  no_out     a regular expression that must NOT match standard output
  after      optional function(case_dir) returning a list of problems, for
             checks on files the command changed
  binary_out standard output as the program wrote it (otherwise CR LF reads
             as LF, so that text lines compare alike on Windows)
  tty        standard error on a terminal (a pseudo-terminal; natively only)
  stdout     "full": standard output on /dev/full, where every write fails;
             "tty": standard output on a pseudo-terminal (natively only)
  max_memory natively, a limit in bytes on the program's address space (not
             for a sanitizer build, which needs a vast one); a 32-bit program
             under the emulator has its own small one
  native     runs natively only (names Windows forbids, FIFOs, /dev/zero)
  timeout    seconds the program may take (default 120): a case that shows
             the program does not hang gives a short one
  out_check  function(stdout bytes) returning a list of problems
  env        variables added to the program's environment
Each case runs in a fresh copy of the fixture folder, so cases may change files.
A case that cannot run here (no terminal under the emulator, no /dev/full)
is reported as skipped.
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
import threading

try:
    import pty
    import resource
except ImportError:  # not a POSIX system: the cases that need them are skipped
    pty = resource = None


class Skip(Exception):
    """The case cannot run here; the message says why."""

class Runner:
    def __init__(self, cfcrypt, emulator, devkeys):
        self.cfcrypt = cfcrypt
        self.emulator = emulator
        self.devkeys = devkeys
        self.passed = 0
        self.failed = 0
        self.skipped = 0
        with open(self.cfcrypt, "rb") as f:
            self.sanitized = b"__asan_init" in f.read()

    def run(self, args, cwd, stdin=b"", binary_out=False, tty=False, stdout=None,
            max_memory=None, native=False, timeout=120, env=None):
        if native and self.emulator:
            raise Skip("natively only")
        cmd = ([self.emulator] if self.emulator else []) + [self.cfcrypt] + args
        limit = None
        if max_memory is not None and not self.emulator:
            if self.sanitized or resource is None:
                raise Skip("no address-space limit for this build")
            limit = lambda: resource.setrlimit(resource.RLIMIT_AS, (max_memory, max_memory))
        if tty and (self.emulator or pty is None):
            raise Skip("no terminal for the program here")
        if stdout == "full" and not os.path.exists("/dev/full"):
            raise Skip("no /dev/full here")
        if stdout == "tty":
            if self.emulator or pty is None:
                raise Skip("no terminal for the program here")
            return self._run_to_terminal(cmd, cwd, stdin, timeout)
        # Output goes to files, not pipes: helper processes of Wine may keep a
        # pipe open after the program itself has ended.
        with tempfile.TemporaryFile() as fout, tempfile.TemporaryFile() as ferr:
            target = open("/dev/full", "wb") if stdout == "full" else fout
            try:
                if tty:
                    code, err = self._run_on_terminal(cmd, cwd, stdin, target, limit)
                else:
                    source = open(stdin, "rb") if isinstance(stdin, str) else None
                    try:
                        p = subprocess.run(cmd, cwd=cwd, input=None if source else stdin,
                                           stdin=source, stdout=target, stderr=ferr,
                                           timeout=timeout, preexec_fn=limit,
                                           env=dict(os.environ, **env) if env else None)
                    except subprocess.TimeoutExpired:
                        return -1, b"", b"(no exit within %d s)" % timeout
                    finally:
                        if source:
                            source.close()
                    code = p.returncode
                    ferr.seek(0)
                    err = ferr.read()
            finally:
                if target is not fout:
                    target.close()
            fout.seek(0)
            out = fout.read()
        if not binary_out:
            out = out.replace(b"\r\n", b"\n")
        return code, out, err.replace(b"\r\n", b"\n")

    @staticmethod
    def _run_to_terminal(cmd, cwd, stdin, timeout):
        """Runs cmd with standard output on a pseudo-terminal; the exit code,
        what it wrote there and its standard error."""
        master, slave = pty.openpty()
        with tempfile.TemporaryFile() as ferr:
            try:
                p = subprocess.run(cmd, cwd=cwd, input=stdin, stdout=slave, stderr=ferr,
                                   timeout=timeout)
            finally:
                os.close(slave)
            chunks = []
            while True:
                try:
                    data = os.read(master, 65536)
                except OSError:
                    break
                if not data:
                    break
                chunks.append(data)
            os.close(master)
            ferr.seek(0)
            return p.returncode, b"".join(chunks), ferr.read()

    @staticmethod
    def _run_on_terminal(cmd, cwd, stdin, stdout, limit):
        """Runs cmd with standard error on a pseudo-terminal and returns the
        exit code and what it wrote there."""
        master, slave = pty.openpty()
        chunks = []

        def drain():
            while True:
                try:
                    data = os.read(master, 65536)
                except OSError:  # the terminal's last writer is gone
                    return
                if not data:
                    return
                chunks.append(data)

        reader = threading.Thread(target=drain)
        reader.start()
        try:
            p = subprocess.run(cmd, cwd=cwd, input=stdin, stdout=stdout, stderr=slave,
                               timeout=120, preexec_fn=limit)
        finally:
            os.close(slave)
            reader.join(timeout=10)
            os.close(master)
        return p.returncode, b"".join(chunks)


def check_case(runner, fixtures, case):
    with tempfile.TemporaryDirectory() as tmp:
        cwd = os.path.join(tmp, "case")
        shutil.copytree(fixtures, cwd)
        code, out, err = runner.run(case["args"], cwd, case.get("stdin", b""),
                                    binary_out=case.get("binary_out", False),
                                    tty=case.get("tty", False), stdout=case.get("stdout"),
                                    max_memory=case.get("max_memory"),
                                    native=case.get("native", False),
                                    timeout=case.get("timeout", 120),
                                    env=case.get("env"))
        problems = list(case["after"](cwd)) if "after" in case else []
        if "out_check" in case:
            problems += case["out_check"](out)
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


def load_case_modules(tables):
    here = os.path.dirname(os.path.abspath(__file__))
    # The case tables read their vectors with tests/support/vectors.py.
    sys.path.insert(0, os.path.join(here, "..", "support"))
    paths = sorted(glob.glob(os.path.join(here, "cases_*.py")))
    if tables:
        paths = [os.path.join(here, "cases_%s.py" % t) for t in tables]
        missing = [p for p in paths if not os.path.exists(p)]
        if missing:
            sys.exit("no such table: %s" % ", ".join(missing))
    modules = []
    for path in paths:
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
    ap.add_argument("--tables", default="")
    a = ap.parse_args()
    emulator = os.path.abspath(a.emulator) if a.emulator else None
    runner = Runner(os.path.abspath(a.cfcrypt), emulator, os.path.abspath(a.devkeys))
    with tempfile.TemporaryDirectory() as tmp:
        fixtures = os.path.join(tmp, "fixtures")
        os.mkdir(fixtures)
        modules = load_case_modules([t for t in a.tables.split(",") if t])
        for m in modules:
            m.fixtures(fixtures, runner)
        for case in [c for m in modules for c in m.CASES]:
            if a.filter and a.filter not in case["name"]:
                continue
            try:
                problems = check_case(runner, fixtures, case)
            except Skip as why:
                runner.skipped += 1
                print("skip %s: %s" % (case["name"], why))
                continue
            if problems:
                runner.failed += 1
                print("FAIL %s: %s" % (case["name"], "; ".join(problems)))
            else:
                runner.passed += 1
                print("ok   %s" % case["name"])
    print("%d passed, %d failed, %d skipped" % (runner.passed, runner.failed, runner.skipped))
    return 0 if runner.failed == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
