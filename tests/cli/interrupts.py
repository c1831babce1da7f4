#!/usr/bin/env python3
"""Interrupts of cfcrypt's writing commands, natively: a run stopped by
SIGINT, SIGTERM or SIGHUP leaves no temporary behind, every file as it was
or signed whole, the words of what it left undone on standard error, and
exits with 128 plus the signal's number. A run killed outright (SIGKILL)
leaves its temporary, which the next run writing that output removes.

    interrupts.py --cfcrypt PATH --devkeys DIR

Two kinds of moments: points made to wait (sign-file waits for the lock on
a file this test holds, the lock every run on a file takes, and says whom
it waits for; strip -o of standard input has its temporary open while it
waits for more of a pipe),
and kills at random times within a run on large files, which land in every
step of a write over the rounds. A run started with SIGHUP ignored (nohup)
keeps it ignored. Another user's lock (nobody's, when this runs as root)
is waited for as this test's own is, and a signal ends that wait too.
"""
import argparse
import fcntl
import os
import pty
import pwd
import random
import re
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time

FAILURES = []
SIGNALS = [signal.SIGINT, signal.SIGTERM, signal.SIGHUP]


def check(ok, what):
    print(("ok   " if ok else "FAIL ") + what)
    if not ok:
        FAILURES.append(what)


def temporaries(folder):
    return sorted(n for n in os.listdir(folder) if re.match(r"^\..+\.cfcrypt-[0-9a-f]{8}$", n))


def waiting_words(path, holder_pid, user):
    """What a run says when it has waited a moment for path's lock, which
    process holder_pid of user holds."""
    with open("/proc/%d/comm" % holder_pid, "rb") as f:
        comm = f.read().strip()
    return b"cfcrypt: waiting for %s, locked by process %d (%s) of user %s (30 s at most)\n" % (
        os.path.realpath(path).encode(), holder_pid, comm, user.encode())


def start_logged(c, args, **kw):
    """Starts cfcrypt args in c's folder with standard error into a file,
    which said(p) reads as far as it has come."""
    log = tempfile.TemporaryFile()
    p = subprocess.Popen([c.cfcrypt] + args, cwd=c.dir, stdout=subprocess.PIPE, stderr=log, **kw)
    p.log = log
    return p


def said(p):
    p.log.seek(0)
    return p.log.read()


def finish(p):
    """Waits for a run of start_logged: (exit code, stdout, stderr)."""
    out, _ = p.communicate(timeout=60)
    return p.returncode, out, said(p)


def catching(pid):
    """Whether the process has blocked SIGHUP, SIGINT and SIGTERM, as it
    does when it starts to take them on a thread of its own (before its
    first write): a signal before that ends it the usual way, before it has
    begun anything."""
    try:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith("SigBlk:"):
                    return int(line.split()[1], 16) & 0x4003 == 0x4003
    except OSError:
        pass
    return False


def wait_for(condition, what, seconds=30):
    end = time.monotonic() + seconds
    while not condition():
        if time.monotonic() > end:
            raise RuntimeError("gave up waiting for " + what)
        time.sleep(0.005)


class Case:
    """A fresh folder with the development key and a few small files."""

    def __init__(self, args, names=("a.txt", "b.txt", "c.txt")):
        self.cfcrypt = os.path.abspath(args.cfcrypt)
        self.dir = tempfile.mkdtemp(prefix="cfcrypt-interrupts-")
        shutil.copy(os.path.join(args.devkeys, "dev.key"), self.path("dev.key"))
        self.original = {}
        for name in names:
            self.put(name, ("the file %s\n" % name).encode())

    def path(self, name):
        return os.path.join(self.dir, name)

    def put(self, name, data):
        self.original[name] = data
        with open(self.path(name), "wb") as f:
            f.write(data)

    def read(self, name):
        with open(self.path(name), "rb") as f:
            return f.read()

    def start(self, args, **kw):
        return subprocess.Popen([self.cfcrypt] + args, cwd=self.dir, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, **kw)

    def run(self, args):
        return subprocess.run([self.cfcrypt] + args, cwd=self.dir, capture_output=True)

    def verifies(self, name):
        return self.run(["verify", name]).returncode == 0

    def signed_whole(self, name, content):
        """name holds content and a trailer that verifies."""
        return self.read(name).startswith(content) and self.verifies(name)

    def lock(self, name):
        fd = os.open(self.path(name), os.O_RDONLY)
        fcntl.flock(fd, fcntl.LOCK_EX)
        return fd

    def done(self):
        shutil.rmtree(self.dir, ignore_errors=True)


def stop_while_locked(c, args, locked, sig):
    """Starts cfcrypt args, stops it with sig once it says it waits for the
    lock of locked (held by this process); returns (exit code, stdout,
    stderr after those words), and checks the words name the holder."""
    held = c.lock(locked)
    p = start_logged(c, args)
    words = waiting_words(c.path(locked), os.getpid(), pwd.getpwuid(os.getuid()).pw_name)
    try:
        wait_for(lambda: words in said(p), "cfcrypt to say it waits for the lock of " + locked)
    finally:
        os.kill(p.pid, sig)
    code, out, err = finish(p)
    os.close(held)
    check(err.startswith(words) or words in err.splitlines(keepends=True),
          "%s: the wait for %s named, with its holder (%r)" % (args[0], locked, err))
    return code, out, err.replace(words, b"", 1)


def sign_file_in_place(args):
    """sign-file a b c, stopped while it waits for b's lock: a is signed,
    b and c are as they were and named."""
    for sig in SIGNALS:
        name = signal.Signals(sig).name
        c = Case(args)
        code, out, err = stop_while_locked(
            c, ["sign-file", "--key", "dev.key", "a.txt", "b.txt", "c.txt"], "b.txt", sig)
        what = "sign-file in place, %s: " % name
        check(code == 128 + sig, what + "exit %d" % code)
        check(out == b"a.txt: signed\n", what + "a.txt reported signed, no more (%r)" % out)
        check(err == ("cfcrypt: interrupted by %s: 2 of 3 files not signed: b.txt, c.txt\n" %
                      name).encode(), what + "the words (%r)" % err)
        check(c.signed_whole("a.txt", c.original["a.txt"]), what + "a.txt signed")
        check(c.read("b.txt") == c.original["b.txt"] and c.read("c.txt") == c.original["c.txt"],
              what + "b.txt and c.txt as they were")
        check(temporaries(c.dir) == [], what + "no temporary")
        c.done()


def sign_file_output(args):
    """sign-file -o OUT, new and replaced with --force, stopped while it waits
    for the input's lock: no OUT, or the old one as it was."""
    for force, sig in [(False, signal.SIGINT), (True, signal.SIGTERM)]:
        c = Case(args)
        what = "sign-file %s-o, %s: " % ("--force " if force else "", signal.Signals(sig).name)
        if force:
            c.put("out.txt", b"an older output\n")
        code, out, err = stop_while_locked(
            c, ["sign-file", "--key", "dev.key"] + (["--force"] if force else []) +
            ["-o", "out.txt", "b.txt"], "b.txt", sig)
        check(code == 128 + sig, what + "exit %d" % code)
        check(out == b"" and err == ("cfcrypt: interrupted by %s: out.txt was not written\n" %
                                     signal.Signals(sig).name).encode(),
              what + "the words (%r %r)" % (out, err))
        if force:
            check(c.read("out.txt") == b"an older output\n", what + "the old output as it was")
        else:
            check(not os.path.exists(c.path("out.txt")), what + "no output")
        check(temporaries(c.dir) == [] and c.read("b.txt") == c.original["b.txt"],
              what + "no temporary, the input as it was")
        c.done()


def sign_file_parallel(args):
    """sign-file -j 3 of six files, stopped while one of its threads waits
    for f3's lock: each file as it was or signed, the ones as they were
    named, f3 among them."""
    names = ["f%d.txt" % i for i in range(1, 7)]
    c = Case(args, names)
    code, out, err = stop_while_locked(
        c, ["sign-file", "--key", "dev.key", "-j", "3"] + names, "f3.txt", signal.SIGINT)
    check(code == 130, "sign-file -j 3, SIGINT: exit %d" % code)
    left = [n for n in names if c.read(n) == c.original[n]]
    rest = [n for n in names if n not in left]
    check(all(c.signed_whole(n, c.original[n]) for n in rest),
          "sign-file -j 3, SIGINT: the others signed whole (%s)" % rest)
    want = "cfcrypt: interrupted by SIGINT: %d of 6 files not signed: %s\n" % (
        len(left), ", ".join(left))
    check("f3.txt" in left and err.decode().endswith(want),
          "sign-file -j 3, SIGINT: f3.txt and the others left named (%r)" % err)
    in_order = ["".join("%s: signed\n" % n for n in names[:k]).encode() for k in range(3)]
    check(out in in_order,
          "sign-file -j 3, SIGINT: reported in order up to f3.txt (%r)" % out)
    check(temporaries(c.dir) == [], "sign-file -j 3, SIGINT: no temporary")
    c.done()


def progress_line_cleared(args):
    """sign-file of twenty files with standard error on a terminal, stopped
    while it waits for f10's lock: its progress line is cleared before the
    words."""
    names = ["f%02d.txt" % i for i in range(1, 21)]
    c = Case(args, names)
    held = c.lock("f10.txt")
    master, slave = pty.openpty()
    p = subprocess.Popen([c.cfcrypt, "sign-file", "--key", "dev.key"] + names, cwd=c.dir,
                         stdout=subprocess.DEVNULL, stderr=slave)
    os.close(slave)
    shown = b""
    words = waiting_words(c.path("f10.txt"), os.getpid(), pwd.getpwuid(os.getuid()).pw_name)
    end = time.monotonic() + 30
    while words not in shown.replace(b"\r\n", b"\n") and time.monotonic() < end:
        if select.select([master], [], [], 0.1)[0]:
            shown += os.read(master, 4096)
    os.kill(p.pid, signal.SIGINT)
    while True:
        try:
            chunk = os.read(master, 4096)
        except OSError:  # the terminal's other side is closed
            break
        if not chunk:
            break
        shown += chunk
    p.wait(timeout=60)
    os.close(master)
    os.close(held)
    # The progress line is cleared before the words of the wait, which the
    # interrupt's words follow.
    before, _, after = shown.replace(b"\r\n", b"\n").partition(words)
    last = before.rsplit(b"\r", 2)
    check(p.returncode == 130 and b"sign-file: " in before and len(last) == 3 and
          last[1].strip(b" ") == b"" and len(last[1]) >= len(last[0].rsplit(b"\r", 1)[-1]) and
          last[2] == b"" and
          after == b"cfcrypt: interrupted by SIGINT: 11 of 20 files not signed: " +
          b", ".join(n.encode() for n in names[9:19]) + b", and 1 more\n",
          "sign-file on a terminal, SIGINT: the progress line cleared, then the words (%d %r)" %
          (p.returncode, shown[-400:]))
    c.done()


def sign_file_killed_at_random(args):
    """Runs on large files stopped at random moments (in place, -o, -j 2):
    whatever step a signal lands in, no temporary stays and each file is as
    it was or signed whole."""
    rng = random.Random(21)
    c = Case(args, [])
    big = {n: rng.randbytes(24 << 20) for n in ["big1.bin", "big2.bin"]}
    modes = {
        "in place": (["big1.bin"], None),
        "-o": (["-o", "out.bin", "big1.bin"], "out.bin"),
        "-j 2": (["-j", "2", "big1.bin", "big2.bin"], None),
    }
    for mode, (operands, output) in modes.items():
        for n, data in big.items():
            c.put(n, data)
        start = time.monotonic()
        whole = c.run(["sign-file", "--key", "dev.key"] + operands)
        full = time.monotonic() - start
        check(whole.returncode == 0, "sign-file %s of 24 MiB: a whole run (%r)" %
              (mode, whole.stderr))
        signed_rounds = 0
        for rnd in range(10):
            for n, data in big.items():
                c.put(n, data)
            if output and os.path.exists(c.path(output)):
                os.remove(c.path(output))
            sig = SIGNALS[rnd % 3]
            p = c.start(["sign-file", "--key", "dev.key"] + operands)
            begun = time.monotonic()
            while not catching(p.pid) and p.poll() is None:
                time.sleep(0.001)
            time.sleep(rng.uniform(0, 1.1) * max(0.0, full - (time.monotonic() - begun)))
            os.kill(p.pid, sig)
            out, err = p.communicate(timeout=60)
            what = "sign-file %s of 24 MiB, %s after a while, round %d: " % (
                mode, signal.Signals(sig).name, rnd)
            interrupted = p.returncode == 128 + sig
            check(interrupted and err.startswith(b"cfcrypt: interrupted by " +
                                                 signal.Signals(sig).name.encode()) or
                  p.returncode == 0 and err == b"", what + "exit %d, %r" % (p.returncode, err))
            check(temporaries(c.dir) == [], what + "no temporary")
            files = [output] if output else [n for n in operands if n in big]
            for n in files:
                content = big["big1.bin" if n == output else n]
                now = c.read(n) if os.path.exists(c.path(n)) else None
                if now is not None and now != content:
                    signed_rounds += 1
                    check(c.signed_whole(n, content), what + n + " signed whole")
                elif output:
                    check(now is None, what + "no output")
            if output:
                check(c.read("big1.bin") == big["big1.bin"], what + "the input as it was")
        print("     (%s: %d of the files signed before the signal)" % (mode, signed_rounds))
    c.done()


def strip_output(args):
    """strip -o OUT - with its temporary open, waiting for more of a pipe."""
    c = Case(args)
    p = c.start(["strip", "-o", "out.bin", "-"], stdin=subprocess.PIPE)
    # More than strip holds back before it starts writing.
    p.stdin.write(b"x" * (12 << 20))
    p.stdin.flush()
    wait_for(lambda: temporaries(c.dir) != [], "strip's temporary")
    os.kill(p.pid, signal.SIGHUP)
    # The pipe stays open until it has ended: its end would stop strip too.
    p.wait(timeout=60)
    out, err = p.communicate(timeout=60)
    check(p.returncode == 129, "strip -o -, SIGHUP: exit %d" % p.returncode)
    check(err == b"cfcrypt: interrupted by SIGHUP: out.bin was not written\n",
          "strip -o -, SIGHUP: the words (%r)" % err)
    check(temporaries(c.dir) == [] and not os.path.exists(c.path("out.bin")),
          "strip -o -, SIGHUP: its temporary removed, no output")
    c.done()


def killed_runs_leave_stale_temporaries(args):
    """A run killed outright leaves its temporary; the next run that writes
    the same output removes it: sign-file -o, sign-file --force -o over an
    existing output, strip -o."""
    c = Case(args)
    c.put("big.bin", os.urandom(1 << 20) * 48)
    assert c.run(["sign-file", "--key", "dev.key", "a.txt"]).returncode == 0
    cases = [
        ("sign-file -o", None, ["sign-file", "--key", "dev.key", "-o", "out.bin", "big.bin"],
         ["sign-file", "--key", "dev.key", "-o", "out.bin", "b.txt"]),
        ("sign-file --force -o", b"an older output\n",
         ["sign-file", "--key", "dev.key", "--force", "-o", "out.bin", "big.bin"],
         ["sign-file", "--key", "dev.key", "--force", "-o", "out.bin", "b.txt"]),
        ("strip -o", None, ["strip", "-o", "out.bin", "-"], ["strip", "-o", "out.bin", "a.txt"]),
    ]
    for what, older, killed, next_run in cases:
        if os.path.exists(c.path("out.bin")):
            os.remove(c.path("out.bin"))
        if older is not None:
            c.put("out.bin", older)
        p = c.start(killed, stdin=subprocess.PIPE)
        if killed[-1] == "-":
            p.stdin.write(b"x" * (12 << 20))
            p.stdin.flush()
        wait_for(lambda: temporaries(c.dir) != [], what + "'s temporary")
        p.kill()
        p.communicate(timeout=60)
        left = temporaries(c.dir)
        check(len(left) == 1 and left[0].startswith(".out.bin."),
              what + ", SIGKILL: its temporary stays (%s)" % left)
        if older is not None:
            check(c.read("out.bin") == older, what + ", SIGKILL: the old output as it was")
        r = c.run(next_run)
        check(r.returncode == 0 and temporaries(c.dir) == [],
              what + ": the next run removes the stale temporary (%d %r %s)" %
              (r.returncode, r.stderr, temporaries(c.dir)))
    c.done()


def hangup_ignored(args):
    """Started with SIGHUP ignored, a run goes on through one."""
    c = Case(args)
    held = c.lock("b.txt")
    p = start_logged(c, ["sign-file", "--key", "dev.key", "a.txt", "b.txt"],
                     preexec_fn=lambda: signal.signal(signal.SIGHUP, signal.SIG_IGN))
    wait_for(lambda: b"cfcrypt: waiting for " in said(p), "sign-file to wait for the lock of b.txt")
    os.kill(p.pid, signal.SIGHUP)
    time.sleep(0.05)
    os.close(held)
    code, out, err = finish(p)
    check(code == 0 and out == b"a.txt: signed\nb.txt: signed\n",
          "sign-file under nohup: SIGHUP ignored, both signed (%d, %r)" % (code, err))
    c.done()


def held_by_another_user(args):
    """A file in a folder that everyone may write in, whose lock another user
    holds (a reader's shared flock; as root, that user is nobody): sign-file
    says whom it waits for, and a signal still ends the wait, leaving the
    file as it was and no temporary."""
    c = Case(args)
    os.chmod(c.dir, 0o1777)
    for name in ("a.txt", "b.txt"):
        os.chmod(c.path(name), 0o644)
    drop = None
    user = pwd.getpwuid(os.getuid()).pw_name
    if os.getuid() == 0:
        nobody = pwd.getpwnam("nobody")
        user = nobody.pw_name

        def drop():
            os.setgroups([])
            os.setgid(nobody.pw_gid)
            os.setuid(nobody.pw_uid)
    # The system's Python: one under root's home cannot be run by another user.
    python = shutil.which("python3", path="/usr/bin:/bin") or sys.executable
    holder = subprocess.Popen(
        [python, "-c",
         "import fcntl, os, sys, time\n"
         "fd = os.open(sys.argv[1], os.O_RDONLY)\n"
         "fcntl.flock(fd, fcntl.LOCK_SH)\n"
         "print('held', flush=True)\n"
         "time.sleep(120)\n", c.path("b.txt")],
        stdout=subprocess.PIPE, preexec_fn=drop)
    check(holder.stdout.readline() == b"held\n", "another user holds b.txt's lock")
    words = waiting_words(c.path("b.txt"), holder.pid, user)
    p = start_logged(c, ["sign-file", "--key", "dev.key", "a.txt", "b.txt"])
    try:
        wait_for(lambda: words in said(p), "sign-file to say whom it waits for")
    finally:
        os.kill(p.pid, signal.SIGTERM)
    code, out, err = finish(p)
    holder.kill()
    holder.wait()
    what = "sign-file, b.txt locked by %s, SIGTERM: " % user
    check(code == 128 + signal.SIGTERM, what + "exit %d" % code)
    check(out == b"a.txt: signed\n", what + "a.txt reported signed (%r)" % out)
    check(err == words + b"cfcrypt: interrupted by SIGTERM: 1 of 2 files not signed: b.txt\n",
          what + "the wait named, then the words (%r)" % err)
    check(c.read("b.txt") == c.original["b.txt"] and temporaries(c.dir) == [],
          what + "b.txt as it was, no temporary")
    c.done()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cfcrypt", required=True)
    parser.add_argument("--devkeys", required=True)
    args = parser.parse_args()
    sign_file_in_place(args)
    sign_file_output(args)
    sign_file_parallel(args)
    progress_line_cleared(args)
    sign_file_killed_at_random(args)
    strip_output(args)
    killed_runs_leave_stale_temporaries(args)
    hangup_ignored(args)
    held_by_another_user(args)
    if FAILURES:
        print("%d failed" % len(FAILURES))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
