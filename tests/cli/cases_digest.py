"""cfcrypt digest: files, standard input, texts and check lists."""
import os

# SHA-0 of "abc" (FIPS 180), each result word least significant byte first.
ABC_DIGEST = "A9B864015E2ACD14FFF7C474974D2C0880F8EDF1000000000000000000000000"
# The same digest of the six bytes 61 0D 0A 62 1A 63, from an independent
# SHA-0 written from FIPS 180 (Python).
BINARY_DIGEST = "555E07AFA3B6EC57D74AF98961762EDAD2E2E77E000000000000000000000000"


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


CASES = [
    dict(name="no arguments", args=[], code=2, err=r"usage: cfcrypt"),
    dict(name="help", args=["--help"], code=0, out=r"digest"),
    dict(name="unknown command", args=["frobnicate"], code=2, err=r"unknown command frobnicate"),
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
