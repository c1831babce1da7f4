"""Signed checksum lists: a list made by digest and signed by sign-file,
checked by digest -c --signed (its signature first, then its files), and a
signed list checked without --signed (its records said once, not called
improperly formatted lines).

Fixtures live in sl/: two files, SUMS signed by the development key (which
the built-in key verifies) and by key a, and lists changed after signing.
"""
import os
import shutil

from fixture import Fixture, run_fixture_command

DIR = "sl"
_FILES = Fixture(DIR)
_run = run_fixture_command


def S(name):
    return DIR + "/" + name


def fixtures(root, runner):
    shutil.copytree(runner.devkeys, _FILES.path(root, "keys"))
    seal = ["--seal-secret", S("keys/seal-secret.txt")]
    for k in ("a", "b"):
        _run(runner, root, ["keygen", "--holder", "Signed list test key " + k + ", the one",
                            "--container", S(k + ".key"), "--public", S(k + ".pub")] + seal)
    _FILES.write(root, "one.txt", b"one\n")
    _FILES.write(root, "two.txt", b"two\n")
    sums = _run(runner, root, ["digest", S("one.txt"), S("two.txt")], binary_out=True)
    _FILES.write(root, "SUMS", sums)
    _run(runner, root, ["sign-file", "--key", S("keys/dev.key"), S("SUMS")])
    _run(runner, root, ["sign-file", "--key", S("a.key"), S("SUMS")])
    signed = _FILES.read(root, "SUMS")
    _FILES.write(root, "changed.SUMS", signed.replace(b"two.txt", b"two.TXT"))
    _FILES.write(root, "plain.SUMS", sums)
    _FILES.write(root, "b-only.SUMS", sums)
    _run(runner, root, ["sign-file", "--key", S("b.key"), S("b-only.SUMS")])
    # A signed file that is not a list, with one line of a digest's shape in
    # it for a file whose digest it is: a document whose content someone
    # else could shape, signed by the built-in key's holder.
    one_line = sums.splitlines(keepends=True)[0]
    _FILES.write(root, "document", b"Release notes\n\n" + one_line + b"-- the end\n")
    _run(runner, root, ["sign-file", "--key", S("keys/dev.key"), S("document")])
    # A list with what a list may hold besides its digest lines.
    _FILES.write(root, "commented.SUMS", b"# release 1.0\n\n  # both files\n" + sums + b"\n")
    _run(runner, root, ["sign-file", "--key", S("keys/dev.key"), S("commented.SUMS")])


OK_LINES = "sl/one.txt: OK\nsl/two.txt: OK\n"
REFUSED = r"list sl/%s: its signature does not verify \(%s\): the list is refused"
CASES = [
    dict(name="digest -c --signed: the built-in key's signature, then the files",
         args=["digest", "-c", "--signed", S("SUMS")], code=0,
         out_exact="sl/SUMS: signature OK (built-in key)\n" + OK_LINES, err=r"\A\Z"),
    dict(name="digest -c --signed --key: any of the keys given",
         args=["digest", "-c", "--signed", "--key", S("b.pub"), "--key", S("a.pub"), S("SUMS")],
         code=0, out_exact="sl/SUMS: signature OK (public keys)\n" + OK_LINES),
    dict(name="digest -c --signed --all: every key must have signed",
         args=["digest", "-c", "--signed", "--all", "--key", S("a.pub"), "--key", S("b.pub"),
               S("SUMS")], code=1, out_exact="",
         err=REFUSED % ("SUMS", r"no signature record of public key sl/b\.pub")),
    dict(name="digest -c --signed: a list changed after signing is refused whole",
         args=["digest", "-c", "--signed", S("changed.SUMS")], code=1, out_exact="",
         err=REFUSED % (r"changed\.SUMS", "bad signature")),
    dict(name="digest -c --signed: an unsigned list is refused",
         args=["digest", "-c", "--signed", S("plain.SUMS")], code=1, out_exact="",
         err=REFUSED % (r"plain\.SUMS", "not signed: the file does not end with a signature "
                                        "record")),
    dict(name="digest -c --signed: records of another key only",
         args=["digest", "-c", "--signed", "--key", S("a.pub"), S("b-only.SUMS")], code=1,
         out_exact="", err=REFUSED % (r"b-only\.SUMS", r"no signature record of public key "
                                                        r"sl/a\.pub")),
    dict(name="digest -c --signed: a good list beside a refused one",
         args=["digest", "-c", "--signed", S("SUMS"), S("changed.SUMS")], code=1,
         out_exact="sl/SUMS: signature OK (built-in key)\n" + OK_LINES),
    dict(name="digest -c --signed: a signed file that is not wholly a list is refused",
         args=["digest", "-c", "--signed", S("document")], code=2, out_exact="",
         err=r"\Acfcrypt: list sl/document: is signed, but is not a digest list: line 1 is not "
             r"a digest line, a blank line or a comment; none of its files is checked "
             r"\(--allow-other-lines checks its digest lines all the same\)\n\Z"),
    dict(name="digest -c --signed --json: a signed file not a list, one error object",
         args=["digest", "-c", "--signed", "--json", S("document")], code=2,
         out=r'\A\{"schema": 1, "command": "check", "file": null, "result": "error", '
             r'"reason": "is signed, but is not a digest list: line 1 [^"]*", '
             r'"list": "sl/document"\}\n\Z'),
    dict(name="digest -c --signed --allow-other-lines: its digest lines, the rest counted",
         args=["digest", "-c", "--signed", "--allow-other-lines", S("document")], code=0,
         out_exact="sl/document: signature OK (built-in key)\nsl/one.txt: OK\n",
         err=r"\Acfcrypt: WARNING: list sl/document: 2 line\(s\) are improperly formatted\n\Z"),
    dict(name="digest -c --signed: blank lines and # comments are a list's",
         args=["digest", "-c", "--signed", S("commented.SUMS")], code=0,
         out_exact="sl/commented.SUMS: signature OK (built-in key)\n" + OK_LINES,
         err=r"\A\Z"),
    dict(name="digest -c --allow-other-lines without --signed is a usage error",
         args=["digest", "-c", "--allow-other-lines", S("SUMS")], code=2,
         err=r"--allow-other-lines goes with --check --signed"),
    dict(name="digest -c --signed: standard input is not read as a signed list",
         args=["digest", "-c", "--signed", "-"], code=2, err=r"--signed checks LIST files"),
    dict(name="digest -c --key without --signed is a usage error",
         args=["digest", "-c", "--key", S("a.pub"), S("SUMS")], code=2,
         err=r"--key and --all go with --check --signed"),
    dict(name="digest -c: a signed list's records said once, not as bad lines",
         args=["digest", "-c", "-w", S("SUMS")], code=0, out_exact=OK_LINES,
         err=r"\Acfcrypt: list sl/SUMS: ends with 2 signature record\(s\), not verified "
             r"\(digest -c --signed verifies them\)\n\Z"),
    dict(name="digest -c --strict: a signed list's records are not improperly formatted",
         args=["digest", "-c", "--strict", S("changed.SUMS")], code=2,
         out=r"sl/two\.TXT: FAILED open or read"),
    dict(name="digest -c --signed --json: a refused list is one failed object",
         args=["digest", "-c", "--signed", "--json", S("changed.SUMS")], code=1,
         out=r'\A\{[^\n]*"file": null, "result": "failed", "reason": "its signature does not verify '
             r'\(bad signature\)[^\n]*"list": "sl/changed\.SUMS"\}\n\Z'),
    # The key files are read once, before any list, as verify reads them
    # before any file: a refused one is the run's error, said once, and no
    # list is read (the missing one is not reported).
    dict(name="digest -c --signed: a refused key file fails the run before any list",
         args=["digest", "-c", "--signed", "--key", S("none.pub"), S("SUMS"), S("none.SUMS")],
         code=2, out_exact="",
         err=r"\Acfcrypt: public key sl/none\.pub: no such file\n\Z"),
    dict(name="digest -c --signed --json: a refused key file is one run-level object",
         args=["digest", "-c", "--signed", "--json", "--key", S("none.pub"), S("SUMS"),
               S("changed.SUMS")], code=2,
         out_exact='{"schema": 1, "command": "check", "file": null, "result": "error", '
                   '"reason": "public key sl/none.pub: no such file"}\n'),
    dict(name="digest -c --signed --json: a verified list gives only its files' objects",
         args=["digest", "-c", "--signed", "--json", S("SUMS")], code=0,
         out=r'\A(\{[^\n]*"result": "ok"[^\n]*\}\n){2}\Z'),
]
