"""cfcrypt sign and cfcrypt sign-file: detached signature texts in each
output form, refused key containers (with the reason in words), files signed
in place and every way a file can fail to be signed; and that no output of
keygen, sign, sign-file or inspect shows the development private value.

Fixtures live in sg/. Each output form of sign is turned back into bytes
here, put behind the opening marker and appended to the text it signed; the
signed data must then pass cfcrypt verify with the built-in key, whose pair
devkeys/dev.key is.
"""
import os
import re
import shutil

DIR = "sg"
MARKER = b"\r\n; "
DEFAULT_TEXT = b"]~-~["
KEY_ID = "cfcrypt development 20"
SIG = r"[0-9A-Za-z+/]{36}"
LONG_TEXT = "A text longer than the 255 characters of a signing buffer. " * 6
HOLDER_A = "Sign test key A, holder one"
# The same first 22 bytes, so the same key id: another key all the same.
HOLDER_A2 = "Sign test key A, holder two"
# A holder name may hold any byte but zero; this one a line feed in the key id.
HOLDER_LF = "Sign test key\nwith a line feed in it"
SEAL = ["--seal-secret", DIR + "/seal.txt"]
MANY = ["m%02d.txt" % i for i in range(20)]

_runner = None  # set by fixtures(); the checks after a case call cfcrypt too
ORIGINAL = {}
PRIVATE = {}  # the development private value in the forms an output could show


def S(name):
    return DIR + "/" + name


def _path(root, name):
    return os.path.join(root, *name.split("/"))


def _read(root, name):
    with open(_path(root, name), "rb") as f:
        return f.read()


def _write(root, name, data):
    os.makedirs(os.path.dirname(_path(root, name)), exist_ok=True)
    with open(_path(root, name), "wb") as f:
        f.write(data)
    ORIGINAL[name] = data


def _run(root, args):
    code, out, err = _runner.run(args, root)
    if code != 0:
        raise RuntimeError("fixture command %r failed (%d): %s" % (args, code, err.decode()))
    return out


def unescape(line):
    """sign's default output back to bytes: \\xHH is one byte."""
    return re.sub(rb"\\x([0-9A-F]{2})", lambda m: bytes([int(m.group(1), 16)]), line)


def fake_record(key_id):
    """A block that a trailer scan takes for a record (markers right)."""
    return b"\r\n; " + key_id.encode().ljust(22)[:22] + b"0" * 36 + b"\xad\xad"


def fixtures(root, runner):
    global _runner
    _runner = runner
    os.makedirs(_path(root, S("folder")))
    shutil.copy(os.path.join(runner.devkeys, "dev.key"), _path(root, S("dev.key")))
    shutil.copy(os.path.join(runner.devkeys, "seal-secret.txt"), _path(root, S("seal.txt")))
    shutil.copy(os.path.join(runner.devkeys, "dev-private.txt"), _path(root, S("dev-private.txt")))
    with open(os.path.join(runner.devkeys, "dev-private.txt")) as f:
        x = re.search(r"^private_value\s*=\s*([0-9A-Fa-f]{36})\s*$", f.read(), re.M).group(1)
    raw = bytes.fromhex(x)
    PRIVATE["hex"] = [x.upper(), x.lower(), raw[::-1].hex().upper(), raw[::-1].hex().lower()]
    PRIVATE["raw"] = raw

    # Damaged and refused containers.
    dev = _read(root, S("dev.key"))
    _write(root, S("trunc.key"), dev[:312])
    _write(root, S("long.key"), dev + b"\n")
    for name, at, bit in [("label", 3, 0x01), ("issuer", 30, 0x01), ("length", 66, 0x40),
                          ("flag0", 67, 0x01), ("flag1", 67, 0x02), ("check", 229, 0x01)]:
        changed = bytearray(dev)
        changed[at] ^= bit
        _write(root, S("byte-%s.key" % name), bytes(changed))
    _run(root, ["keygen", "--holder", "Sign test key, expired 2020", "--container", S("old.key"),
                "--valid-until", "2020-01-01", "--force"] + SEAL)
    _run(root, ["keygen", "--holder", HOLDER_A, "--container", S("a.key"), "--public",
                S("a.pub")] + SEAL)
    _run(root, ["keygen", "--holder", HOLDER_A2, "--container", S("a2.key"), "--public",
                S("a2.pub")] + SEAL)
    _run(root, ["keygen", "--holder", HOLDER_LF, "--container", S("lf.key")] + SEAL)

    # Signed data made from each output form of sign.
    key = ["sign", "--key", S("dev.key")]
    default = key + ["--default-text"]
    forms = {
        "default-escaped": (DEFAULT_TEXT, unescape(_run(root, default).rstrip(b"\n"))),
        "default-escaped-2": (DEFAULT_TEXT, unescape(_run(root, default).rstrip(b"\n"))),
        "default-raw": (DEFAULT_TEXT, _run(root, default + ["--raw"])),
        "text": (b"hello, world", _run(root, key + ["--raw", "hello, world"])),
        "long-text": (LONG_TEXT.encode(), _run(root, key + ["--raw", LONG_TEXT])),
        "hex-text": (b"-dash", bytes.fromhex(_run(root, key + ["--hex", "--", "-dash"]).decode())),
        # The signature of one text appended to another.
        "wrong-text": (DEFAULT_TEXT, _run(root, key + ["--raw", "abc"])),
    }
    for name, (text, detached) in forms.items():
        _write(root, S("from-%s.txt" % name), text + MARKER + detached)

    # Files to sign in place.
    _write(root, S("doc.txt"), b"a document\r\nwith a second line\x1a\n")
    _write(root, S("signed.txt"), b"signed once already\n")
    _run(root, ["sign-file", "--key", S("dev.key"), S("signed.txt")])
    ORIGINAL[S("signed.txt")] = _read(root, S("signed.txt"))
    _write(root, S("tampered.txt"), bytes([ORIGINAL[S("signed.txt")][0] ^ 1]) +
           ORIGINAL[S("signed.txt")][1:])
    _write(root, S("by-a.txt"), b"signed by key A\n")
    _run(root, ["sign-file", "--key", S("a.key"), S("by-a.txt")])
    ORIGINAL[S("by-a.txt")] = _read(root, S("by-a.txt"))
    ORIGINAL[S("a.key")] = _read(root, S("a.key"))
    _write(root, S("empty.txt"), b"")
    record = ORIGINAL[S("signed.txt")][-64:]
    _write(root, S("one-record.bin"), record)
    _write(root, S("two-records.bin"), fake_record("Another holder, other id") + record)
    _write(root, S("full.txt"), b"content" +
           b"".join(fake_record("Other holder number %02d" % i) for i in range(20)))
    for name in MANY:
        _write(root, S("many/" + name), ("file %s\n" % name).encode())
    if not runner.emulator:
        # Names Windows does not allow, and a device.
        _write(root, S("two\nlines.txt"), b"content\n")
        CASES.extend(NATIVE_CASES)


def verified(*names, key=None):
    """The files pass cfcrypt verify (the built-in key, or --key KEY)."""
    def check(case_dir):
        args = ["verify"] + (["--key", key] if key else []) + [S(n) for n in names]
        code, out, _ = _runner.run(args, case_dir)
        return [] if code == 0 else ["verify gave %d: %s" % (code, out.decode(errors="replace"))]
    return check


def unchanged(*names):
    def check(case_dir):
        return ["%s was changed" % n for n in names if _read(case_dir, S(n)) != ORIGINAL[S(n)]]
    return check


def all_of(*checks):
    return lambda case_dir: [p for c in checks for p in c(case_dir)]


def resigned(case_dir):
    """The record was replaced where it stood, not appended."""
    before = ORIGINAL[S("signed.txt")]
    after = _read(case_dir, S("signed.txt"))
    if len(after) != len(before) or after[:-64] != before[:-64]:
        return ["%d bytes after re-signing, %d before" % (len(after), len(before))]
    return [] if after[-64:] != before[-64:] else ["the record was not made anew"]


def two_signatures_differ(case_dir):
    a = _read(case_dir, S("from-default-escaped.txt"))
    b = _read(case_dir, S("from-default-escaped-2.txt"))
    return [] if a != b else ["two signatures of the same text are the same"]


def grown_by(name):
    """One record appended; every byte before it, other keys' records
    included, stays where it was."""
    def check(case_dir):
        data = _read(case_dir, S(name))
        original = ORIGINAL[S(name)]
        if len(data) != len(original) + 64 or data[:len(original)] != original:
            return ["%s is not its old bytes and one record (%d bytes, %d before)" %
                    (name, len(data), len(original))]
        return []
    return check


def same_size(name):
    """One record replaced, none added."""
    def check(case_dir):
        n, before = len(_read(case_dir, S(name))), len(ORIGINAL[S(name)])
        return [] if n == before else ["%s is %d bytes, %d before" % (name, n, before)]
    return check


def copy_of(name, original):
    """name is original's bytes and one record."""
    def check(case_dir):
        data, base = _read(case_dir, S(name)), ORIGINAL[S(original)]
        if len(data) != len(base) + 64 or data[:len(base)] != base:
            return ["%s is not %s and one record" % (name, original)]
        return []
    return check


def no_private_value(case_dir):
    """Runs the commands that touch the development key and looks for its
    private value in every output and in the files keygen writes."""
    commands = [
        ["keygen", "--private", S("dev-private.txt"), "--container", S("x.key"), "--public",
         S("x.pub")] + SEAL,
        ["keygen", "--private", S("dev-private.txt"), "--container", S("x.key")] + SEAL,
        ["keygen", "--private", S("dev-private.txt"), "--holder", "short", "--container",
         S("y.key")] + SEAL,
        ["keygen", "--help"],
        ["sign", "--key", S("dev.key"), "--default-text"],
        ["sign", "--key", S("dev.key"), "--hex", "text"],
        ["sign", "--key", S("byte-check.key"), "text"], ["sign", "--help"],
        ["sign-file", "--key", S("dev.key"), S("doc.txt"), S("empty.txt")],
        ["sign-file", "--help"], ["--help"], ["inspect", S("dev.key")],
    ]
    problems = []
    for args in commands:
        _, out, err = _runner.run(args, case_dir)
        for stream, data in (("stdout", out), ("stderr", err)):
            text = data.decode("latin-1")
            if any(h in text for h in PRIVATE["hex"]) or PRIVATE["raw"] in data:
                problems.append("%s of %r shows the private value" % (stream, args))
    for name in ["x.key", "x.pub"]:
        if PRIVATE["raw"] in _read(case_dir, S(name)):
            problems.append("%s holds the private value in the clear" % name)
    return problems


def refused(name, words):
    return dict(name="sign: refused container (%s)" % name, args=["sign", "--key", S(name), "text"],
                code=2, out_exact="",
                err=r"\Acfcrypt: key sg/%s: %s[^\n]*\n\Z" % (re.escape(name), words))


CASES = [
    dict(name="cfcrypt --help lists every command and the exit codes", args=["--help"], code=0,
         out=r"(?s)digest .*keygen .*sign .*sign-file .*verify .*inspect .*Exit status: 0 success, "
         r"1 a signature or check failed, 2 usage, input or I/O error"),
    dict(name="sign: help states the forms and the exit codes", args=["sign", "--help"], code=0,
         out=r"--raw      the exact bytes \(normally 60\)[\s\S]*Exit status[^:]*: 0 success, 1 a "
         r"signature\s+or check that failed[\s\S]*2 usage, input or I/O error"),
    dict(name="sign: the default text, escaped for a terminal",
         args=["sign", "--key", S("dev.key"), "--default-text"], code=0, err=r"\A\Z",
         out=r"\A%s%s\\xAD\\xAD\n\Z" % (KEY_ID, SIG)),
    dict(name="sign: --raw is the exact 60 bytes",
         args=["sign", "--key", S("dev.key"), "--raw", "--default-text"], code=0,
         out=r"\A%s%s\ufffd\ufffd\Z" % (KEY_ID, SIG)),
    # Exact bytes also where standard output is text (Windows would write the
    # line feed as CR LF).
    dict(name="sign: --raw keeps a line feed of the key id as it is",
         args=["sign", "--key", S("lf.key"), "--raw", "text"], code=0, binary_out=True,
         out=r"\A%s%s\ufffd\ufffd\Z" % (re.escape(HOLDER_LF[:22]), SIG)),
    dict(name="sign: --hex is 120 upper-case digits",
         args=["sign", "--key", S("dev.key"), "--hex", "a text"], code=0,
         out=r"\A%s[0-9A-F]{72}ADAD\n\Z" % KEY_ID.encode().hex().upper()),
    dict(name="sign: a text that starts with - after --",
         args=["sign", "--key", S("dev.key"), "--", "--raw"], code=0,
         out=r"\A%s%s\\xAD\\xAD\n\Z" % (KEY_ID, SIG)),

    # Each form carries the exact signature: the signed data verifies.
    dict(name="sign: escaped output of the default text verifies",
         args=["verify", S("from-default-escaped.txt"), S("from-default-escaped-2.txt")], code=0,
         after=two_signatures_differ),
    dict(name="sign: --raw output of the default text verifies",
         args=["verify", S("from-default-raw.txt")], code=0),
    dict(name="sign: a text verifies", args=["verify", S("from-text.txt")], code=0),
    dict(name="sign: a text of 360 bytes is signed whole",
         args=["verify", S("from-long-text.txt")], code=0),
    dict(name="sign: --hex output verifies", args=["verify", S("from-hex-text.txt")], code=0),
    dict(name="sign: the signature of one text does not pass for another",
         args=["verify", S("from-wrong-text.txt")], code=1, out=r"FAILED \(bad signature\)"),

    # Containers that give no key.
    refused("trunc.key", r"is 312 bytes; a key container has exactly 313"),
    refused("long.key", r"is 314 bytes; a key container has exactly 313"),
    refused("byte-label.key", r'refused: not a key container \(its label is not '
            r'"Private Key \(Osvane-512\)"\)'),
    refused("byte-issuer.key", r"refused: its issuer block fails its check"),
    refused("byte-length.key", r"refused: its private length is above 32 bytes"),
    refused("byte-flag0.key", r"refused: key flags bit 0 set"),
    refused("byte-flag1.key", r"refused: key flags bit 1 set"),
    refused("byte-check.key", r"refused: its check value is not 0"),
    refused("old.key", r"refused: expired: its end of validity, 2020-01-01, lies before today"),
    refused("nowhere.key", r"no such file"),
    refused("folder", r"is a folder, not a key container"),

    # Arguments.
    dict(name="sign: no --key", args=["sign", "text"], code=2, err=r"--key CONTAINER is required"),
    dict(name="sign: --key without its value", args=["sign", "--key"], code=2,
         err=r"option --key needs a value: CONTAINER"),
    dict(name="sign: two texts", args=["sign", "--key", S("dev.key"), "a", "b"], code=2,
         err=r"one text at most", out_exact=""),
    dict(name="sign: --raw and --hex together", args=["sign", "--key", S("dev.key"), "--raw",
                                                     "--hex"], code=2,
         err=r"--raw and --hex exclude each other", out_exact=""),
    dict(name="sign: an unknown option", args=["sign", "--key", S("dev.key"), "-x"], code=2,
         err=r"unknown option -x"),

    # sign-file.
    dict(name="sign-file: help states the exit codes", args=["sign-file", "--help"], code=0,
         out=r"progress\s+line[\s\S]*Exit status[^:]*: 0 success, 1 a signature\s+or check that "
         r"failed[\s\S]*2 usage, input or I/O\s+error"),
    dict(name="sign-file: a signed file verifies and keeps its content (CR LF, 0x1A)",
         args=["sign-file", "--key", S("dev.key"), S("doc.txt")], code=0,
         out_exact="sg/doc.txt: signed\n", err=r"\A\Z",
         after=all_of(verified("doc.txt"), grown_by("doc.txt"))),
    dict(name="sign-file: re-signing replaces the key's record",
         args=["sign-file", "--key", S("dev.key"), S("signed.txt")], code=0,
         after=all_of(verified("signed.txt"), resigned)),
    dict(name="sign-file: a changed byte makes verify fail",
         args=["verify", S("tampered.txt")], code=1, out=r"FAILED \(bad signature\)"),
    # A record of the key's id that does not verify under the key is not
    # replaced: it may be another key's (the same first 22 bytes of holder
    # name) or the content changed; --force replaces it.
    dict(name="sign-file: a changed file's own record is not replaced without --force",
         args=["sign-file", "--key", S("dev.key"), S("tampered.txt")], code=2, out_exact="",
         err=r"\Acfcrypt: data sg/tampered\.txt: carries a record of key id 'cfcrypt "
         r"development 20' that does not verify under this key .*left unchanged.*--force",
         after=unchanged("tampered.txt")),
    dict(name="sign-file: --force signs the changed file anew",
         args=["sign-file", "--force", "--key", S("dev.key"), S("tampered.txt")], code=0,
         out_exact="sg/tampered.txt: signed\n", after=verified("tampered.txt")),
    dict(name="sign-file: another key with the same key id does not replace the record",
         args=["sign-file", "--key", S("a2.key"), S("by-a.txt")], code=2, out_exact="",
         err=r"data sg/by-a\.txt: carries a record of key id 'Sign test key A, holde' that does "
         r"not verify under this key", after=unchanged("by-a.txt")),
    dict(name="sign-file: --force replaces the other key's record",
         args=["sign-file", "--key", S("a2.key"), "--force", S("by-a.txt")], code=0,
         after=all_of(verified("by-a.txt", key=S("a2.pub")), same_size("by-a.txt"))),
    dict(name="sign-file: -o writes a signed copy and leaves the file alone",
         args=["sign-file", "--key", S("dev.key"), "-o", S("copy.txt"), S("doc.txt")], code=0,
         out_exact="sg/copy.txt: signed\n", err=r"\A\Z",
         after=all_of(unchanged("doc.txt"), verified("copy.txt"),
                      copy_of("copy.txt", "doc.txt"))),
    dict(name="sign-file: -o refuses an existing output, a key container too",
         args=["sign-file", "--key", S("dev.key"), "-o", S("a.key"), S("doc.txt")], code=2,
         out_exact="", err=r"\Acfcrypt: output sg/a\.key: exists already \(use --force to "
         r"overwrite it\)\n\Z", after=unchanged("doc.txt", "a.key")),
    dict(name="sign-file: -o --force replaces an existing output and keeps other keys' records",
         args=["sign-file", "--key", S("dev.key"), "--force", S("by-a.txt"), "--output",
               S("doc.txt")],
         code=0, after=all_of(unchanged("by-a.txt"), verified("doc.txt"),
                              verified("doc.txt", key=S("a.pub")))),
    dict(name="sign-file: -o naming the file itself is refused",
         args=["sign-file", "--key", S("dev.key"), "-o", S("./doc.txt"), S("doc.txt")], code=2,
         out_exact="", err=r"\Acfcrypt: output sg/\./doc\.txt: is the file to sign itself",
         after=unchanged("doc.txt")),
    dict(name="sign-file: -o into a folder is refused",
         args=["sign-file", "--key", S("dev.key"), "-o", S("folder"), S("doc.txt")], code=2,
         err=r"\Acfcrypt: output sg/folder: is a folder\n\Z", after=unchanged("doc.txt")),
    dict(name="sign-file: -o into a folder that does not exist is about the output",
         args=["sign-file", "--key", S("dev.key"), "-o", S("nowhere/out.txt"), S("doc.txt")],
         code=2, err=r"\Acfcrypt: output sg/nowhere/out\.txt: cannot create a temporary file in "
         r"its folder: no such file\n\Z", after=unchanged("doc.txt")),
    dict(name="sign-file: -o takes one FILE",
         args=["sign-file", "--key", S("dev.key"), "-o", S("x.txt"), S("doc.txt"),
               S("signed.txt")], code=2, err=r"-o OUT takes one FILE",
         after=unchanged("doc.txt", "signed.txt")),
    dict(name="sign-file: -o without its value", args=["sign-file", "--key", S("dev.key"),
                                                       S("doc.txt"), "-o"], code=2,
         err=r"option -o needs a value: OUT", after=unchanged("doc.txt")),
    dict(name="sign-file: after --, -o is a file name",
         args=["sign-file", "--key", S("dev.key"), "--", "-o"], code=2,
         err=r"\Acfcrypt: data -o: cannot be opened: no such file\n\Z"),
    dict(name="sign-file: another key's record stays and still verifies",
         args=["sign-file", "--key", S("dev.key"), S("by-a.txt")], code=0,
         after=all_of(verified("by-a.txt"), verified("by-a.txt", key=S("a.pub")),
                      grown_by("by-a.txt"))),
    dict(name="sign-file: several files, one missing: the others are signed",
         args=["sign-file", "--key", S("dev.key"), S("doc.txt"), S("nowhere.txt"),
               S("signed.txt")], code=2,
         out_exact="sg/doc.txt: signed\nsg/signed.txt: signed\n",
         err=r"\Acfcrypt: data sg/nowhere\.txt: cannot be opened: no such file\n"
         r"cfcrypt: 1 of 3 files could not be signed\n\Z",
         after=verified("doc.txt", "signed.txt")),
    dict(name="sign-file: many files, no progress line off a terminal",
         args=["sign-file", "--key", S("dev.key")] + [S("many/" + n) for n in MANY], code=0,
         out_exact="".join("sg/many/%s: signed\n" % n for n in MANY), err=r"\A\Z",
         after=verified(*["many/" + n for n in MANY])),
    dict(name="sign-file -j: many files on four threads, reported in the order given",
         args=["sign-file", "-j", "4", "--key", S("dev.key")] + [S("many/" + n) for n in MANY],
         code=0, out_exact="".join("sg/many/%s: signed\n" % n for n in MANY), err=r"\A\Z",
         after=verified(*["many/" + n for n in MANY])),
    dict(name="sign-file -j: a failure is reported in its place, the others are signed",
         args=["sign-file", "--jobs", "3", "--key", S("dev.key"), S("doc.txt"), S("nowhere.txt"),
               S("signed.txt"), S("empty.txt")], code=2,
         out_exact="sg/doc.txt: signed\nsg/signed.txt: signed\n",
         err=r"\Acfcrypt: data sg/nowhere\.txt: cannot be opened: no such file\n"
         r"cfcrypt: data sg/empty\.txt: is empty; nothing to sign\n"
         r"cfcrypt: 2 of 4 files could not be signed\n\Z",
         after=all_of(verified("doc.txt", "signed.txt"), unchanged("empty.txt"))),
    dict(name="sign-file -j: the same file twice on two threads keeps one record of the key",
         args=["sign-file", "-j", "2", "--key", S("dev.key"), S("doc.txt"), S("doc.txt")], code=0,
         out_exact="sg/doc.txt: signed\nsg/doc.txt: signed\n", after=grown_by("doc.txt")),
    dict(name="sign-file -j: a count of threads out of range",
         args=["sign-file", "-j", "0", "--key", S("dev.key"), S("doc.txt")], code=2,
         err=r'bad value "0" for -j: a number of threads from 1 to 256', after=unchanged("doc.txt")),
    dict(name="sign-file: a missing file", args=["sign-file", "--key", S("dev.key"),
                                                S("nowhere.txt")], code=2, out_exact="",
         err=r"\Acfcrypt: data sg/nowhere\.txt: cannot be opened: no such file\n\Z"),
    dict(name="sign-file: a folder", args=["sign-file", "--key", S("dev.key"), S("folder")],
         code=2, err=r"\Acfcrypt: data sg/folder: is a folder\n\Z"),
    dict(name="sign-file: an empty file", args=["sign-file", "--key", S("dev.key"),
                                               S("empty.txt")], code=2,
         err=r"data sg/empty\.txt: is empty; nothing to sign", after=unchanged("empty.txt")),
    dict(name="sign-file: a file of one record has no content",
         args=["sign-file", "--key", S("dev.key"), S("one-record.bin")], code=2,
         err=r"data sg/one-record\.bin: has no content, only signature records; nothing to sign",
         after=unchanged("one-record.bin")),
    dict(name="sign-file: a file of two records has no content",
         args=["sign-file", "--key", S("dev.key"), S("two-records.bin")], code=2,
         err=r"has no content, only signature records", after=unchanged("two-records.bin")),
    dict(name="sign-file: a 21st record is refused",
         args=["sign-file", "--key", S("dev.key"), S("full.txt")], code=2,
         err=r"data sg/full\.txt: would carry more than 20 signature records.*left unchanged",
         after=unchanged("full.txt")),
    dict(name="sign-file: a refused container changes no file",
         args=["sign-file", "--key", S("old.key"), S("doc.txt")], code=2, out_exact="",
         err=r"\Acfcrypt: key sg/old\.key: refused: expired: its end of validity, 2020-01-01",
         after=unchanged("doc.txt")),
    dict(name="sign-file: a truncated container", args=["sign-file", "--key", S("trunc.key"),
                                                       S("doc.txt")], code=2,
         err=r"key sg/trunc\.key: is 312 bytes", after=unchanged("doc.txt")),
    dict(name="sign-file: no FILE", args=["sign-file", "--key", S("dev.key")], code=2,
         err=r"no FILE to sign"),
    dict(name="sign-file: no --key", args=["sign-file", S("doc.txt")], code=2,
         err=r"--key CONTAINER is required", after=unchanged("doc.txt")),

    dict(name="sign-file: a name with a space is quoted in messages",
         args=["sign-file", "--key", S("dev.key"), S("no such.txt")], code=2, out_exact="",
         err=r"\Acfcrypt: data 'sg/no such\.txt': cannot be opened: no such file\n\Z"),
    dict(name="no output of keygen, sign, sign-file or inspect shows the private value",
         args=["sign", "--key", S("dev.key"), "--raw", "text"], code=0, after=no_private_value),
]

NATIVE_CASES = [
    dict(name="sign-file: a name with a line feed is escaped in the result line",
         args=["sign-file", "--key", S("dev.key"), S("two\nlines.txt")], code=0,
         out_exact="\\sg/two\\nlines.txt: signed\n", after=verified("two\nlines.txt")),
    dict(name="sign-file: a device is refused, not replaced",
         args=["sign-file", "--key", S("dev.key"), "/dev/null"], code=2, out_exact="",
         err=r"\Acfcrypt: data /dev/null: not a regular file\n\Z"),
]
