#!/usr/bin/env python3
"""paramgen writes its three files as one: stopped by SIGINT, SIGTERM or
SIGHUP at any moment of a run with --force over an older set, it leaves the
three files all as they were or all new, never a mix, no temporary, and says
which; it exits with 128 plus the signal's number (or 0 when it ended first).

    paramgen_interrupts.py --paramgen PATH
"""
import argparse
import hashlib
import os
import random
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

NAMES = ["public.txt", "seal.txt", "private.txt"]


def catching(pid):
    """Whether the process has blocked SIGHUP, SIGINT and SIGTERM, which it
    does when it starts to take them on a thread of its own: a signal before
    that ends it the usual way, before it has begun anything."""
    try:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith("SigBlk:"):
                    return int(line.split()[1], 16) & 0x4003 == 0x4003
    except OSError:
        pass
    return False


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--paramgen", required=True)
    args = ap.parse_args()
    work = tempfile.mkdtemp(prefix="cfcrypt-paramgen-")
    failures = []

    def check(ok, what):
        print(("ok   " if ok else "FAIL ") + what)
        if not ok:
            failures.append(what)

    def run(seed, force=False):
        cmd = [args.paramgen, "--seed", str(seed)]
        for opt, name in zip(["--public", "--seal-secret", "--dev-private"], NAMES):
            cmd += [opt, os.path.join(work, name)]
        return cmd + (["--force"] if force else [])

    def hashes():
        out = []
        for n in NAMES:
            p = os.path.join(work, n)
            out.append(hashlib.sha256(open(p, "rb").read()).hexdigest() if os.path.exists(p) else None)
        return out

    try:
        subprocess.run(run(8), check=True, capture_output=True)
        old = hashes()
        start = time.monotonic()
        subprocess.run(run(7, True), check=True, capture_output=True)
        full = time.monotonic() - start
        new = hashes()
        subprocess.run(run(8, True), check=True, capture_output=True)
        rng = random.Random(27)
        outcomes = set()
        for rnd in range(6):
            sig = [signal.SIGINT, signal.SIGTERM, signal.SIGHUP][rnd % 3]
            p = subprocess.Popen(run(7, True), stdout=subprocess.PIPE, stderr=subprocess.PIPE)
            begun = time.monotonic()
            while not catching(p.pid) and p.poll() is None:
                time.sleep(0.001)
            time.sleep(rng.uniform(0, 1.1) * max(0.0, full - (time.monotonic() - begun)))
            p.send_signal(sig)
            out, err = p.communicate(timeout=120)
            now = hashes()
            what = "round %d, %s: " % (rnd, signal.Signals(sig).name)
            temps = [n for n in os.listdir(work) if re.match(r"^\..+\.cfcrypt-[0-9a-f]{8}$", n)]
            check(temps == [], what + "no temporary (%r)" % temps)
            check(now in (old, new), what + "all old or all new")
            if p.returncode == 0:
                check(now == new and err == b"", what + "ended first, all new")
                outcomes.add("ended")
            else:
                check(p.returncode == 128 + sig, what + "exit %d" % p.returncode)
                said = err.decode(errors="replace")
                check(said.startswith("paramgen: interrupted by " + signal.Signals(sig).name),
                      what + "the words (%r)" % said)
                if now == old:
                    check("nothing was written" in said and "are as they were" in said,
                          what + "says the files are as they were (%r)" % said)
                    outcomes.add("old")
                else:
                    check("written whole" in said, what + "says they are new (%r)" % said)
                    outcomes.add("new")
            if now != old:
                subprocess.run(run(8, True), check=True, capture_output=True)
        print("     (outcomes: %s)" % ", ".join(sorted(outcomes)))
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print("%d failed" % len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
