"""File handling of every command: a FIFO or a device is refused at once
(never waited on), key files are checked for kind and size before they are
read, verify -r reports what it does not verify, names are escaped in result
lines, and --json gives objects that Python's json module reads. Also
inspect of several files, fields no sound file holds, and --version.

Fixtures live in fl/; the FIFO and the tree with links and a FIFO live
beside the fixture folder (copying them would open the FIFO), natively only.
"""
import json
import os
import shutil
import struct
import time

from fixture import Fixture, run_fixture_command

DIR = "fl"
_FILES = Fixture(DIR)
_path, _read, _write = _FILES.path, _FILES.read, _FILES.write
_run = run_fixture_command
HOLDER = "File handling test key, one"
PLACES = {}  # name -> absolute path beside the fixture folder


def F(name):
    return DIR + "/" + name


def fixtures(root, runner):
    global _runner_for_checks
    _runner_for_checks = runner
    os.makedirs(_path(root, "."))
    seal = ["--seal-secret", os.path.join(runner.devkeys, "seal-secret.txt")]
    _run(runner, root, ["keygen", "--holder", HOLDER, "--container", F("a.key"), "--public",
                        F("a.pub")] + seal)
    _write(root, "signed.txt", b"signed content\n")
    _write(root, "plain.txt", b"plain content\n")
    _run(runner, root, ["sign-file", "--key", F("a.key"), F("signed.txt")])
    pub = bytearray(_read(root, "a.pub"))
    struct.pack_into("<h", pub, 10, -31712)
    length = struct.unpack_from("<H", pub, 4)[0]
    struct.pack_into("<I", pub, 0, sum(pub[4:length]) & 0xFFFFFFFF)
    _write(root, "badname.pub", bytes(pub))
    _write(root, "big.pub", b"\0" * (1024 * 1024 + 1))
    for i in range(60):
        _write(root, "many/f%02d" % i, b"file %d\n" % i)
    if runner.emulator:
        return
    # A name that is not UTF-8, with a line feed: natively only.
    with open(os.path.join(os.fsencode(root), b"fl", ODD_NAME), "wb") as f:
        f.write(_read(root, "signed.txt"))
    beside = os.path.dirname(root)
    fifo = os.path.join(beside, "clif-fifo")
    os.mkfifo(fifo)
    PLACES["fifo"] = fifo
    _write(root, "fifo.list", ("0" * 64 + "  " + fifo + "\n").encode())
    tree = os.path.join(beside, "clif-tree")
    os.makedirs(os.path.join(tree, "sub"))
    shutil.copy(_path(root, "signed.txt"), os.path.join(tree, "sub", "good.txt"))
    shutil.copy(_path(root, "signed.txt"), os.path.join(tree, "line\nfeed.txt"))
    os.symlink(os.path.join(tree, "sub"), os.path.join(tree, "link-to-folder"))
    os.symlink("nowhere", os.path.join(tree, "broken-link"))
    os.mkfifo(os.path.join(tree, "pipe"))
    PLACES["tree"] = tree
    # A tree whose deepest path is longer than the system takes (4096 bytes
    # on Linux): made a folder at a time from inside.
    deep = os.path.join(beside, "clif-deep")
    os.makedirs(deep)
    shutil.copy(_path(root, "signed.txt"), os.path.join(deep, "top.txt"))
    fd = os.open(deep, os.O_RDONLY)
    for _ in range(24):
        os.mkdir("d" * 250, dir_fd=fd)
        inner = os.open("d" * 250, os.O_RDONLY, dir_fd=fd)
        os.close(fd)
        fd = inner
    os.close(fd)
    PLACES["deep"] = deep
    for case in CASES:
        case["args"] = [PLACES.get(a[1:], a) if a.startswith("@") else a for a in case["args"]]


def redraws_at_most_ten_a_second(case_dir):
    """verify of many small files on a terminal: the progress line is drawn
    at most ten times a second (once per file would be 60 draws)."""
    global _runner_for_checks
    args = ["verify", "-j", "1", "-q", "-r", F("many")]
    start = time.monotonic()
    code, _, err = _runner_for_checks.run(args, case_dir, tty=True)
    elapsed = time.monotonic() - start
    draws = err.count(b"\rverify:")
    if code != 1 or draws == 0:
        return ["verify gave %d with %d progress draws" % (code, draws)]
    if draws > 10 * elapsed + 2:
        return ["%d progress draws in %.2f s" % (draws, elapsed)]
    return []


_runner_for_checks = None


def json_lines(*checks):
    """Every line of standard output is one JSON object; check(objects)."""
    def check(out):
        try:
            objects = [json.loads(l) for l in out.decode("utf-8").splitlines()]
        except ValueError as e:
            return ["output is not JSON lines: %s" % e]
        return [p for c in checks for p in c(objects)]
    return check


def fields(i, **want):
    def check(objects):
        got = {k: objects[i].get(k) for k in want} if i < len(objects) else None
        return [] if got == want else ["object %d has %r, wanted %r" % (i, got, want)]
    return check


ODD_NAME = b"odd\xff\n.txt"
QUICK = 20  # seconds: far more than a refusal takes, far less than a hang

CASES = [
    # Nothing waits on a FIFO; each refusal names the file's kind.
    dict(name="verify: a FIFO as FILE is refused at once", native=True, timeout=QUICK,
         args=["verify", "--key", F("a.pub"), "@fifo"], code=2,
         out=r"clif-fifo: FAILED \(not a regular file\)", err=r"clif-fifo: not a regular file"),
    dict(name="verify: a FIFO as --key is refused at once", native=True, timeout=QUICK,
         args=["verify", "--key", "@fifo", F("signed.txt")], code=2, out_exact="",
         err=r"public key \S*clif-fifo: not a regular file"),
    dict(name="sign: a FIFO as --key is refused at once", native=True, timeout=QUICK,
         args=["sign", "--key", "@fifo", "text"], code=2, err=r"key \S*clif-fifo: not a regular"),
    dict(name="inspect: a FIFO is refused at once", native=True, timeout=QUICK,
         args=["inspect", "@fifo"], code=2, err=r"data \S*clif-fifo: not a regular file"),
    dict(name="digest --check: a FIFO named in a list is refused at once", native=True,
         timeout=QUICK, args=["digest", "-c", F("fifo.list")], code=2,
         out=r"clif-fifo: FAILED open or read", err=r"clif-fifo: not a regular file"),
    dict(name="keygen: a FIFO as the seal secret is refused at once", native=True,
         timeout=QUICK, args=["keygen", "--holder", HOLDER, "--container", F("n.key"),
                              "--seal-secret", "@fifo"], code=2,
         err=r"seal secret \S*clif-fifo: not a regular file"),
    dict(name="sign: /dev/zero as --key is refused before it is read", native=True,
         timeout=QUICK, max_memory=256 << 20, args=["sign", "--key", "/dev/zero", "text"],
         code=2, err=r"\Acfcrypt: key /dev/zero: not a regular file\n\Z"),
    dict(name="verify: /dev/zero as --key is refused before it is read", native=True,
         timeout=QUICK, args=["verify", "--key", "/dev/zero", F("signed.txt")], code=2,
         err=r"public key /dev/zero: not a regular file"),
    dict(name="verify: a key file larger than any record is refused by its size",
         args=["verify", "--key", F("big.pub"), F("signed.txt")], code=2,
         err=r"public key fl/big\.pub: is 1048577 bytes; a public key record file has at most "
             r"1048576 \(1 MiB\)"),

    # verify -r names what it leaves out (-v) and escapes names.
    dict(name="verify -r -v: links and special files named, the rest verified", native=True,
         args=["verify", "-r", "-v", "--key", F("a.pub"), "@tree"], code=0,
         out=r"\A\\\S*clif-tree/line\\nfeed\.txt: OK \(public key fl/a\.pub, fingerprint "
             r"[0-9A-F ]{39}\)\n\S*clif-tree/sub/good\.txt: OK \(.*\)\n\Z",
         err=r"\Acfcrypt: data \S*broken-link: link that leads nowhere, left out\n"
             r"cfcrypt: data \S*link-to-folder: link to a folder, not followed\n"
             r"cfcrypt: data \S*pipe: a pipe \(FIFO\), not a regular file, left out\n\Z"),
    dict(name="verify -r: without -v what is left out goes unsaid", native=True,
         args=["verify", "-r", "-q", "--key", F("a.pub"), "@tree"], code=0, out_exact="",
         err=r"\A\Z"),

    dict(name="verify -r: a path too long to open is an error, not a silent skip", native=True,
         args=["verify", "-r", "--key", F("a.pub"), "@deep"], code=2,
         out=r"\A\S*clif-deep/top\.txt: OK\n\Z", err=r"\(name too long\)"),

    # --json: one object per file, stable keys.
    dict(name="verify --json: one object per file", args=[
        "verify", "--json", "--key", F("a.pub"), F("signed.txt"), F("plain.txt"),
        F("nowhere.txt")], code=2,
         out_check=json_lines(fields(0, file=F("signed.txt"), result="ok", reason=None),
                              fields(1, file=F("plain.txt"), result="failed"),
                              fields(2, file=F("nowhere.txt"), result="error",
                                     reason="no such file"),
                              lambda o: [] if o[0]["keys"][0]["key"] == F("a.pub") and
                              len(o[0]["keys"][0]["fingerprint"]) == 39 else ["keys %r" % o[0]])),
    dict(name="verify --json: a name that is not UTF-8 still gives valid JSON", native=True,
         args=["verify", "--json", "--key", F("a.pub"), os.fsdecode(b"fl/" + ODD_NAME)], code=0,
         out_check=json_lines(fields(0, file="fl/odd\u00ff\n.txt", result="ok"))),
    dict(name="verify: a name that is not UTF-8, with a line feed, is escaped", native=True,
         args=["verify", "--key", F("a.pub"), os.fsdecode(b"fl/" + ODD_NAME)], code=0,
         out_exact="\\fl/odd\ufffd\\n.txt: OK\n"),
    dict(name="inspect --json: one object per file, kinds and fingerprints",
         args=["inspect", "--json", F("a.key"), F("a.pub"), F("signed.txt"), F("plain.txt")],
         code=1, out_check=json_lines(
             fields(0, kind="key container", holder_name=HOLDER, result="ok", reason=None),
             fields(1, kind="public key record", form="binary", result="ok", builtin_key=False),
             fields(2, kind="signed data", content_length=15, result="ok"),
             fields(3, kind="unknown", result="failed"),
             lambda o: [] if o[0]["fingerprint"] == o[1]["fingerprint"] else ["fingerprints"],
             lambda o: [] if o[2]["records"][0]["key_id"] == HOLDER[:22] else ["records"])),

    # inspect: several files, the worst exit code; no impossible numbers.
    dict(name="inspect: several files, each reported, 2 wins",
         args=["inspect", F("a.pub"), F("nowhere"), F("plain.txt")], code=2,
         out=r"\Afl/a\.pub: public key record(.*\n)*fl/plain\.txt: not a key container",
         err=r"data fl/nowhere: no such file"),
    dict(name="inspect: a holder name length no record can hold is not shown as a number",
         args=["inspect", F("badname.pub")], code=1,
         out=r"  holder name length: 0x8420 \(out of range: a holder name has 23 to 128",
         no_out=r"-31712"),

    dict(name="progress line: at most ten redraws a second", native=True, tty=True,
         args=["--version"], code=0, after=redraws_at_most_ten_a_second),
    dict(name="--version: the version and the cores in use", args=["--version"], code=0,
         out=r"\Acfcrypt \d+\.\d+\.\d+\ndigest core: \S+\narithmetic: [^\n]+\n"
             r"cipher keystream: \S+\n"
             r"parameters: development \(built-in key fingerprint( [0-9A-F]{4}){8}\)\n\Z"),
    dict(name="--version: with the portable code forced, it is what runs",
         args=["--version"], code=0, env={"CFCRYPT_PORTABLE": "1"},
         out=r"\ndigest core: portable\narithmetic: 16-bit\ncipher keystream: portable\n"),
    dict(name="help COMMAND is the command's help", args=["help", "strip"], code=0,
         out=r"\Ausage: cfcrypt strip"),
    dict(name="help of no command", args=["help", "frobnicate"], code=2, err=r"no command"),
]
