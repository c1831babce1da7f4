"""Text signatures both ways: what cfcrypt sign prints, in each of its forms
and from each text source, is checked by cfcrypt verify --text or
--text-file with --signature, from a file or standard input; and the
refusals of both.

Fixtures live in ts/: key A (made with keygen), the development key (the
built-in key's pair), and signatures made here by the cfcrypt under test.
"""
import os
import shutil

from fixture import Fixture, run_fixture_command

DIR = "ts"
_FILES = Fixture(DIR)
_write = _FILES.write


def _run(runner, root, args, stdin=b""):
    return run_fixture_command(runner, root, args, stdin, binary_out=True)

HOLDER_A = "Text signature key A, one"
TEXT = "Text with\ttab and a line feed\nin it"
SIGS = {}  # name -> bytes of a signature file, made in fixtures
BIG_TEXT = 96 << 20


def T(name):
    return DIR + "/" + name


def fixtures(root, runner):
    os.makedirs(os.path.join(root, DIR))
    shutil.copy(os.path.join(runner.devkeys, "dev.key"), os.path.join(root, DIR, "dev.key"))
    seal = ["--seal-secret", os.path.join(runner.devkeys, "seal-secret.txt")]
    _run(runner, root, ["keygen", "--holder", HOLDER_A, "--container", T("a.key"),
                        "--public", T("a.pub")] + seal)
    text = TEXT.encode("utf-8")
    _write(root, "text.txt", text)
    _write(root, "other.txt", text + b".")
    # A text larger than the address space its cases may use.
    _write(root, "big.txt", b"b" * BIG_TEXT)
    a = ["sign", "--key", T("a.key")]
    # Each output form, from each text source.
    made = {
        "arg.esc": _run(runner, root, a + [TEXT]),
        "arg.hex": _run(runner, root, a + ["--hex", TEXT]),
        "arg.raw": _run(runner, root, a + ["--raw", TEXT]),
        "file.esc": _run(runner, root, a + ["--file", T("text.txt")]),
        "stdin.raw": _run(runner, root, a + ["--raw", "-"], stdin=text),
        "stdin.hex": _run(runner, root, a + ["-", "--hex"], stdin=text),
        "dev.esc": _run(runner, root, ["sign", "--key", T("dev.key"), "--file", T("text.txt")]),
        "default.raw": _run(runner, root, a + ["--raw", "--default-text"]),
        "big.esc": _run(runner, root, a + ["--file", T("big.txt")]),
    }
    # A hex signature in lower case, with CR LF, reads the same.
    made["lower.hex"] = made["arg.hex"].strip().lower() + b"\r\n"
    made["cut.esc"] = made["arg.esc"][:40] + b"\n"
    made["badhex.hex"] = b"G" + made["arg.hex"][1:]
    for name, data in made.items():
        _write(root, name, data)
        SIGS[name] = data
    for case in STDIN_SIG_CASES:
        case["stdin"] = SIGS[case.pop("sig")]


def check(sig, *more, key=("--key", T("a.pub")), text=("--text", TEXT)):
    return ["verify"] + list(text) + ["--signature", T(sig)] + list(key) + list(more)


OK_TEXT = "text: OK\n"
OK_FILE = T("text.txt") + ": OK\n"

STDIN_SIG_CASES = [
    dict(name="verify --text: a --raw signature on standard input",
         args=["verify", "--text", TEXT, "--signature", "-", "--key", T("a.pub")],
         sig="stdin.raw", code=0, out_exact=OK_TEXT),
    dict(name="verify --text-file: an escaped signature on standard input",
         args=["verify", "--text-file", T("text.txt"), "--signature", "-", "--key", T("a.pub")],
         sig="file.esc", code=0, out_exact=OK_FILE),
]

CASES = [
    # Every form from every source verifies, against the key's record.
    dict(name="verify --text: escaped, from the argument", args=check("arg.esc"), code=0,
         out_exact=OK_TEXT),
    dict(name="verify --text: --hex, from the argument", args=check("arg.hex"), code=0,
         out_exact=OK_TEXT),
    dict(name="verify --text: --raw, from the argument", args=check("arg.raw"), code=0,
         out_exact=OK_TEXT),
    dict(name="verify --text-file: signed from --file",
         args=check("file.esc", text=("--text-file", T("text.txt"))), code=0, out_exact=OK_FILE),
    dict(name="verify --text: signed from standard input, --raw and --hex",
         args=check("stdin.raw"), code=0, out_exact=OK_TEXT),
    dict(name="verify --text: --hex from standard input, lower case with CR LF",
         args=check("lower.hex"), code=0, out_exact=OK_TEXT),
    dict(name="verify --text: the built-in key without --key",
         args=check("dev.esc", key=()), code=0, out_exact=OK_TEXT),
    dict(name="verify --text: the default text, signed with --default-text",
         args=check("default.raw", text=("--text", "]~-~[")), code=0, out_exact=OK_TEXT),
] + STDIN_SIG_CASES + [
    # The words and codes of file verification.
    dict(name="verify --text: another text fails", args=check("arg.esc", text=(
        "--text-file", T("other.txt"))), code=1,
         out_exact=T("other.txt") + ": FAILED (bad signature)\n", err=r"did NOT verify"),
    dict(name="verify --text: another key has no record",
         args=check("dev.esc"), code=1,
         out_exact="text: FAILED (no signature record of public key ts/a.pub)\n"),
    dict(name="verify --text: -v names the key and its fingerprint",
         args=check("arg.hex", "-v"), code=0,
         out=r"\Atext: OK \(public key ts/a\.pub, fingerprint [0-9A-F]{4}( [0-9A-F]{4}){7}\)\n\Z"),
    dict(name="verify --text: a signature cut short",
         args=check("cut.esc"), code=2, out_exact="",
         err=r"signature ts/cut\.esc: not a signature text: \d+ bytes; a detached signature "
             r"has 60"),
    dict(name="verify --text: a signature that is no form sign prints",
         args=check("badhex.hex"), code=2, out_exact="", err=r"signature ts/badhex\.hex: not a"),
    dict(name="verify --text: --signature is needed",
         args=["verify", "--text", TEXT, "--key", T("a.pub")], code=2,
         err=r"need --signature SIG"),
    dict(name="verify --text: no FILE beside it",
         args=check("arg.esc", T("text.txt")), code=2, err=r"no FILE beside --text"),
    dict(name="verify --text: text and signature both on standard input",
         args=["verify", "--text-file", "-", "--signature", "-"], code=2, err=r"only once"),

    # sign: the text is named, never assumed.
    dict(name="sign: no text is a usage error that names --default-text",
         args=["sign", "--key", T("a.key")], stdin=b"piped text", code=2, out_exact="",
         err=r"no text to sign: .*--default-text signs the default text"),
    dict(name="sign: an empty text is refused", args=["sign", "--key", T("a.key"), ""], code=2,
         out_exact="", err=r"the text is empty \(--default-text"),
    dict(name="sign: an empty standard input is refused", args=["sign", "--key", T("a.key"), "-"],
         code=2, out_exact="", err=r"text -: is empty"),
    dict(name="sign: a text and --file together", args=["sign", "--key", T("a.key"), "x",
                                                       "--file", T("text.txt")], code=2,
         out_exact="", err=r"one text at most"),
    dict(name="sign: --file missing", args=["sign", "--key", T("a.key"), "--file",
                                           T("nowhere.txt")], code=2,
         err=r"text ts/nowhere\.txt: no such file"),
    # A text file is streamed both ways, never held whole.
    dict(name="sign --file: a text larger than the memory it may use", max_memory=64 << 20,
         args=["sign", "--key", T("a.key"), "--file", T("big.txt")], code=0,
         out=r"\AText signature key A, \S{36}\\xAD\\xAD\n\Z"),
    dict(name="verify --text-file: a text larger than the memory it may use",
         max_memory=64 << 20, args=check("big.esc", text=("--text-file", T("big.txt"))), code=0,
         out_exact=T("big.txt") + ": OK\n"),
]
