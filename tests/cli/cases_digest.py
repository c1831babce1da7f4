"""cfcrypt digest: files, standard input, texts and check lists."""
import os

from vectors import vector_text

ABC_DIGEST = vector_text("sha0.txt", "message", "abc", "digest")
# 61 0D 0A 62 1A 63: bytes that a text-mode standard input would change.
BINARY_DIGEST = vector_text("sha0.txt", "message", "a\r\nb\x1ac", "digest")


def fixtures(root, runner):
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
    with open(os.path.join(root, "mixed.list"), "w") as f:
        f.write(ABC_DIGEST.replace("A9", "00", 1) + "  abc.txt\n" + ABC_DIGEST + "  nowhere.txt\n")
    # A file named like an option, reached after --.
    with open(os.path.join(root, "--text"), "wb") as f:
        f.write(b"abc")
    # A file large enough for a progress line, too large to copy for every
    # case: sparse, beside the fixture folder.
    big = os.path.join(os.path.dirname(root), "clid-64mib.bin")
    with open(big, "wb") as f:
        f.truncate(64 << 20)
    PROGRESS_CASE["args"] = ["digest", big]


# On a terminal, a large file's digest shows a progress line on standard
# error, drawn over itself and cleared at the end, with no control sequences
# (a Windows console would print them).
PROGRESS_CASE = dict(
    name="digest: a progress line on a terminal, cleared at the end",
    args=[], tty=True, code=0,
    out=r"^[0-9A-F]{40}0{24}  .*clid-64mib\.bin\n$",
    err=r"\A(\rdigest \S*clid-64mib\.bin: +\d+% \(\d+(\.\d)? [KMG]?i?B of 64\.0 MiB\) *)+"
        r"\r +\r\Z")

CASES = [
    dict(name="no arguments", args=[], code=2, err=r"usage: cfcrypt"),
    dict(name="help", args=["--help"], code=0, out=r"digest"),
    dict(name="unknown command", args=["frobnicate"], code=2, err=r"unknown command frobnicate"),
    dict(name="an unknown option before the command in the commands' words",
         args=["--frobnicate"], code=2,
         err=r"\Acfcrypt: unknown option --frobnicate \(see cfcrypt --help\)\n\Z"),
    dict(name="digest of a file", args=["digest", "abc.txt"], code=0,
         out_exact=ABC_DIGEST + "  abc.txt\n"),
    dict(name="digest of stdin", args=["digest"], stdin=b"abc", code=0,
         out_exact=ABC_DIGEST + "  -\n"),
    # CR LF and 0x1A pass through standard input unchanged (text mode on
    # Windows would turn them into LF and an end of file).
    dict(name="digest of binary stdin", args=["digest"], stdin=b"a\r\nb\x1ac", code=0,
         out_exact=BINARY_DIGEST + "  -\n"),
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
    # Windows opens a folder with "permission denied": the words come first.
    dict(name="digest of a folder", args=["digest", "folder"], code=2,
         err=r"\Acfcrypt: data folder: is a folder\n\Z"),
    dict(name="digest goes on after a bad file", args=["digest", "nowhere.txt", "abc.txt"], code=2,
         out_exact=ABC_DIGEST + "  abc.txt\n"),
    dict(name="digest --text without text", args=["digest", "--text"], code=2, err=r"--text"),
    dict(name="digest of a file named like an option, after --", args=["digest", "--", "--text"],
         code=0, out_exact=ABC_DIGEST + "  --text\n"),
    # Operands beside --text or --check would be left out unseen.
    dict(name="digest --text with a FILE too", args=["digest", "--text", "abc", "abc.txt"],
         code=2, out_exact="", err=r"--text takes no FILE \(abc\.txt"),
    dict(name="digest of a FILE with --text after it", args=["digest", "abc.txt", "--text", "abc"],
         code=2, out_exact="", err=r"--text takes no FILE"),
    dict(name="digest --text twice", args=["digest", "--text", "a", "--text", "b"], code=2,
         out_exact="", err=r"--text comes once"),
    dict(name="digest --text and --check", args=["digest", "--check", "abc.list", "--text", "b"],
         code=2, out_exact="", err=r"--text and --check exclude each other"),
    # Results that cannot be written are an I/O error, not a success.
    dict(name="digest of a file to a full standard output", args=["digest", "abc.txt"],
         stdout="full", code=2, err=r"standard output cannot be written"),
    dict(name="digest of a text to a full standard output", args=["digest", "--text", "abc"],
         stdout="full", code=2, err=r"standard output cannot be written"),
    dict(name="check a list to a full standard output", args=["digest", "--check", "abc.list"],
         stdout="full", code=2, err=r"standard output cannot be written"),
    PROGRESS_CASE,
    # A pipe has no size: no progress line with a made-up total.
    dict(name="digest of a pipe by name on a terminal: no progress line",
         args=["digest", "/dev/stdin"], stdin=b"abc" * 1000, tty=True, code=0,
         out=r"^[0-9A-F]{64}  /dev/stdin\n$", err=r"\A\Z"),
    dict(name="digest of a folder on a terminal: the error on a line of its own",
         args=["digest", "folder"], tty=True, code=2,
         err=r"\Acfcrypt: data folder: is a folder\n\Z"),

    dict(name="digest unknown option", args=["digest", "--bogus"], code=2, err=r"unknown option"),
    dict(name="check a good list", args=["digest", "--check", "abc.list"], code=0,
         out_exact="abc.txt: OK\n"),
    dict(name="check a bad list", args=["digest", "--check", "bad.list"], code=1,
         out_exact="abc.txt: FAILED\n", err=r"did NOT match"),
    # A listed file that cannot be read is an I/O error (2), as everywhere.
    dict(name="check a missing listed file", args=["digest", "--check", "missing.list"], code=2,
         out_exact="nowhere.txt: FAILED open or read\n",
         err=r"data nowhere\.txt: no such file\n.*could not be read"),
    dict(name="check: an unreadable listed file wins over a failed digest",
         args=["digest", "--check", "mixed.list"], code=2,
         out_exact="abc.txt: FAILED\nnowhere.txt: FAILED open or read\n",
         err=r"did NOT match"),
    dict(name="check a missing list", args=["digest", "--check", "none.list"], code=2,
         err=r"list none.list: no such file"),
    dict(name="check a list that is no list", args=["digest", "--check", "abc.txt"], code=2,
         err=r"list abc\.txt: no properly formatted digest lines"),
]
