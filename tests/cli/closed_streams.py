#!/usr/bin/env python3
"""cfcrypt started with standard input, output or error closed (as a daemon
may start it, or `cfcrypt ... >&-`), natively: the first files a run opens
would otherwise take the missing number, and its result lines or its
diagnostics would go into a file it writes. sign-file -j 8 over 64 files,
with names among them that do not exist so that diagnostics are written
while temporaries are open, must leave each file its own content and one
record that verifies, whichever of the three is closed.

    closed_streams.py --cfcrypt PATH --devkeys DIR
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile

ROUNDS = 3
FILES = ["f%02d" % i for i in range(64)]
MISSING = ["missing%02d" % i for i in range(8)]
NAMES = {0: "standard input", 1: "standard output", 2: "standard error"}


def run_closed(cfcrypt, folder, args, closed):
    """Runs cfcrypt with descriptor `closed` shut; its exit code."""
    null = subprocess.DEVNULL
    p = subprocess.run([cfcrypt] + args, cwd=folder, stdin=null, stdout=null, stderr=null,
                       preexec_fn=lambda: os.close(closed), timeout=120)
    return p.returncode


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cfcrypt", required=True)
    parser.add_argument("--devkeys", required=True)
    args = parser.parse_args()
    cfcrypt = os.path.abspath(args.cfcrypt)
    failures = []
    for closed in (0, 1, 2):
        for rnd in range(ROUNDS):
            folder = tempfile.mkdtemp(prefix="cfcrypt-closed-")
            try:
                shutil.copy(os.path.join(args.devkeys, "dev.key"), folder)
                content = {}
                for name in FILES:
                    content[name] = ("the file %s, round %d\n" % (name, rnd)).encode() * 50
                    with open(os.path.join(folder, name), "wb") as f:
                        f.write(content[name])
                operands = [n for pair in zip(FILES[::8], MISSING) for n in pair]
                operands += [n for n in FILES if n not in operands]
                code = run_closed(cfcrypt, folder,
                                  ["sign-file", "-j", "8", "--key", "dev.key"] + operands, closed)
                what = "sign-file -j 8, %s closed, round %d: " % (NAMES[closed], rnd)
                if code != 2:  # the missing files
                    failures.append(what + "exit %d, expected 2" % code)
                for name in FILES:
                    with open(os.path.join(folder, name), "rb") as f:
                        now = f.read()
                    if not now.startswith(content[name]) or len(now) != len(content[name]) + 64:
                        failures.append(what + "%s is not its content and one record (%r)" %
                                        (name, now[len(content[name]):][:80]))
                left = sorted(set(os.listdir(folder)) - set(FILES) - {"dev.key"})
                if left:
                    failures.append(what + "left %s" % left)
                check = subprocess.run([cfcrypt, "verify", "-q"] + FILES, cwd=folder,
                                       capture_output=True)
                if check.returncode != 0:
                    failures.append(what + "the files do not verify: %r" % check.stderr[:300])
            finally:
                shutil.rmtree(folder, ignore_errors=True)
        print("%s   sign-file -j 8 with %s closed, %d rounds" %
              ("ok" if not failures else "FAIL", NAMES[closed], ROUNDS))
    for f in failures:
        print("FAIL " + f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
