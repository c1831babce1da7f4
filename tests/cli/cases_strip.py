"""cfcrypt strip: the content of signed data without its signature records,
to standard output or a new file, and the files it refuses.

Fixtures live in st/: a content with CR LF and 0x1A signed by two keys (so
two records), with sign-file of the cfcrypt under test.
"""
import os
import shutil

from fixture import Fixture, run_fixture_command

DIR = "st"
_FILES = Fixture(DIR)
_path, _read = _FILES.path, _FILES.read
_run = run_fixture_command
CONTENT = b"content\r\nwith CR LF and \x1a in it\n"
ORIGINAL = {}


def P(name):
    return DIR + "/" + name


def _write(root, name, data):
    with open(_path(root, name), "wb") as f:
        f.write(data)
    ORIGINAL[name] = data


def fixtures(root, runner):
    os.makedirs(_path(root, "folder"))
    shutil.copy(os.path.join(runner.devkeys, "dev.key"), _path(root, "dev.key"))
    _run(runner, root, ["keygen", "--holder", "Strip test key, the second", "--container",
                        P("b.key"), "--seal-secret",
                        os.path.join(runner.devkeys, "seal-secret.txt")])
    _write(root, "signed.txt", CONTENT)
    _run(runner, root, ["sign-file", "--key", P("dev.key"), P("signed.txt")])
    _run(runner, root, ["sign-file", "--key", P("b.key"), P("signed.txt")])
    ORIGINAL["signed.txt"] = _read(root, "signed.txt")
    assert len(ORIGINAL["signed.txt"]) == len(CONTENT) + 128
    _write(root, "plain.txt", CONTENT)
    _write(root, "records-only.bin", ORIGINAL["signed.txt"][-128:])
    _write(root, "exists.txt", b"an older file\n")
    # Signed files of restricted modes, stripped in place with --force.
    for mode in KEPT_MODES:
        name = "mode-%o.txt" % mode
        shutil.copy(_path(root, "signed.txt"), _path(root, name))
        os.chmod(_path(root, name), mode)
    STDIN_CASE["stdin"] = ORIGINAL["signed.txt"]
    # Large ones beside the fixture folder, not copied for every case.
    for name, data in LARGE.items():
        with open(os.path.join(os.path.dirname(root), "clist-" + name), "wb") as f:
            f.write(data)
    for case in LARGE_CASES:
        case["args"] = [os.path.join(os.path.dirname(root), "clist-" + a) if a in LARGE else a
                        for a in case["args"]]


def file_is(name, data):
    def check(case_dir):
        got = _read(case_dir, name)
        return [] if got == data else ["%s holds %r, wanted %r" % (name, got[:80], data[:80])]
    return check


def unchanged(*names):
    return lambda d: ["%s was changed" % n for n in names if _read(d, n) != ORIGINAL[n]]


def no_file(name):
    return lambda d: ["%s was written" % name] if os.path.exists(_path(d, name)) else []


# 0600 must not become readable by others; 0640 tells the replaced file's
# bits from a fresh file's (0666 less any usual umask, or 0600).
KEPT_MODES = (0o600, 0o640)


def mode_is(name, mode):
    def check(case_dir):
        got = os.stat(_path(case_dir, name)).st_mode & 0o7777
        return [] if got == mode else ["%s has mode %o, wanted %o" % (name, got, mode)]
    return check


def both(a, b):
    return lambda d: a(d) + b(d)


STDIN_CASE = dict(name="strip: signed data on standard input", args=["strip", "-"], code=0,
                  binary_out=True, out_exact=CONTENT.decode("latin-1"))

# Larger than what strip holds of standard input before it writes (8 MiB),
# with content that ends in what looks like the start of a record and a
# trailer of many record-shaped blocks: streamed from a file and from
# standard input, the content comes out whole and nothing else.
_REC = b"\r\n; " + b"K" * 22 + b"B" * 36 + b"\xad\xad"
LARGE_CONTENT = bytes(range(256)) * (9 << 12) + _REC[:-1] + b"\r\n; "
LARGE = {"large.bin": LARGE_CONTENT + _REC * 25, "large-plain.bin": LARGE_CONTENT}
LARGE_CASES = [
    dict(name="strip -o: a large file streamed", args=["strip", "-o", P("out.bin"), "large.bin"],
         code=0, after=file_is("out.bin", LARGE_CONTENT)),
    dict(name="strip -o: large data on standard input streamed", args=["strip", "-o",
                                                                       P("out.bin"), "-"],
         stdin=LARGE["large.bin"], code=0, after=file_is("out.bin", LARGE_CONTENT)),
    dict(name="strip: large data on standard input to standard output", args=["strip", "-"],
         stdin=LARGE["large.bin"], code=0, binary_out=True,
         out_check=lambda out: [] if out == LARGE_CONTENT else ["%d bytes out" % len(out)]),
    dict(name="strip -o: large unsigned standard input leaves no output",
         args=["strip", "-o", P("out.bin"), "-"], stdin=LARGE["large-plain.bin"], code=2,
         err=r"data -: is not signed", after=no_file("out.bin")),
    dict(name="strip -o: a large unsigned file leaves no output",
         args=["strip", "-o", P("out.bin"), "large-plain.bin"], code=2,
         err=r"is not signed", after=no_file("out.bin")),
]

CASES = LARGE_CASES + [
    dict(name="strip: the content to standard output, every record left out",
         args=["strip", P("signed.txt")], code=0, binary_out=True,
         out_exact=CONTENT.decode("latin-1"), after=unchanged("signed.txt")),
    dict(name="strip -o: the content in a new file", args=["strip", P("signed.txt"), "-o",
                                                           P("out.txt")], code=0, out_exact="",
         after=both(file_is("out.txt", CONTENT), unchanged("signed.txt"))),
    STDIN_CASE,
    dict(name="strip: empty standard input", args=["strip", "-"], code=2,
         err=r"data -: is empty"),
    dict(name="strip: a file that is not signed is refused", args=["strip", P("plain.txt"), "-o",
                                                                   P("out.txt")], code=2,
         err=r"data st/plain\.txt: is not signed", after=no_file("out.txt")),
    dict(name="strip: records alone are refused", args=["strip", P("records-only.bin")], code=2,
         out_exact="", err=r"has no content, only signature records"),
    dict(name="strip -o: an existing file is refused",
         args=["strip", "-o", P("exists.txt"), P("signed.txt")], code=2,
         err=r"output st/exists\.txt: exists already", after=unchanged("exists.txt")),
    dict(name="strip -o FILE FILE: OUT is named as FILE itself, and what --force does",
         args=["strip", "-o", P("signed.txt"), "./" + P("signed.txt")], code=2, out_exact="",
         err=r"\Acfcrypt: output st/signed\.txt: is the file to strip itself \(--force "
             r"replaces it with its content, without its signature records\)\n\Z",
         after=unchanged("signed.txt")),
    dict(name="strip -o --force: an existing file is replaced",
         args=["strip", "--force", "-o", P("exists.txt"), P("signed.txt")], code=0,
         after=file_is("exists.txt", CONTENT)),
    dict(name="strip -o --force: in place", args=["strip", "--force", "-o", P("signed.txt"),
                                                  P("signed.txt")], code=0,
         after=file_is("signed.txt", CONTENT)),
] + [
    dict(name="strip -o --force: in place, a %o file keeps its mode" % mode,
         args=["strip", "--force", "-o", P("mode-%o.txt" % mode), P("mode-%o.txt" % mode)],
         code=0, native=True,
         after=both(file_is("mode-%o.txt" % mode, CONTENT), mode_is("mode-%o.txt" % mode, mode)))
    for mode in KEPT_MODES
] + [
    dict(name="strip: a folder", args=["strip", P("folder")], code=2,
         err=r"data st/folder: is a folder"),
    dict(name="strip: two files", args=["strip", P("signed.txt"), P("plain.txt")], code=2,
         err=r"strip takes one FILE"),
]
