"""cfcrypt digest --check with sha1sum's habits: several lists, a list on
standard input, --quiet, --status, --strict, --ignore-missing, -w with list
and line, options anywhere; and names with a backslash or a line break
written escaped and read back (natively: Windows forbids such names).

Fixtures live in ck/. The digests in the lists come from the tests' own
SHA-0 (cases_pubkey.sha0), so a list is checked against an oracle that is
not the program.
"""
import importlib.util
import os

from fixture import Fixture, run_fixture_command

DIR = "ck"
_FILES = Fixture(DIR)
_write = _FILES.write
_spec = importlib.util.spec_from_file_location(
    "cases_pubkey_sha0", os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                      "cases_pubkey.py"))
_pubkey = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(_pubkey)

FILES = {"a.txt": b"alpha\n", "b.txt": b"bravo\r\n"}
ODD = "odd\nname\\with both"  # a line feed and a backslash


def digest_text(data):
    return _pubkey.sha0(data).hex().upper() + "0" * 24


def C(name):
    return DIR + "/" + name


def line(name, data=None):
    return "%s  %s\n" % (digest_text(FILES[name] if data is None else data), C(name))


def fixtures(root, runner):
    os.makedirs(os.path.join(root, DIR))
    for name, data in FILES.items():
        _write(root, name, data)
    _write(root, "good.list", line("a.txt") + line("b.txt"))
    _write(root, "bad.list", line("a.txt", b"not alpha") + line("b.txt"))
    # sha1sum's layout: lower-case digits, the binary-mode star, CR LF ends.
    _write(root, "style.list", line("a.txt").lower().replace("  ", " *", 1).replace("\n", "\r\n") + line("b.txt"))
    _write(root, "junk.list", line("a.txt") + "not a digest line\n\n" + line("b.txt") +
           "0123 short\n")
    _write(root, "missing.list", line("a.txt") + digest_text(b"") + "  " + C("gone.txt") + "\n")
    _write(root, "allgone.list", digest_text(b"") + "  " + C("gone.txt") + "\n")
    _write(root, "empty.list", "")
    _write(root, "nolines.list", "\n\nno digests here\n")
    # A NUL in a name, raw or escaped, in both layouts: the system would read
    # the name up to the NUL and check ck/a.txt, whose digest the lines hold.
    a = digest_text(FILES["a.txt"])
    evil = C("a.txt") + "%s../../etc/shadow"
    _write(root, "nul.list", "%s  %s\n" % (a, evil % "\0") + "\\%s  %s\n" % (a, evil % "\\x00") +
           "CF_HB (%s) = %s\n" % (evil % "\0", a) + "\\CF_HB (%s) = %s\n" % (evil % "\\x00", a) +
           line("b.txt"))
    STDIN_CASE["stdin"] = (line("a.txt") + line("b.txt")).encode()
    if not runner.emulator:
        _write(root, ODD, b"odd file\n")


STDIN_CASE = dict(name="check: no LIST reads standard input", args=["digest", "-c"], code=0,
                  out_exact="ck/a.txt: OK\nck/b.txt: OK\n")
OK_AB = "ck/a.txt: OK\nck/b.txt: OK\n"

CASES = [
    dict(name="check: a list of the tests' own digests", args=["digest", "-c", C("good.list")],
         code=0, out_exact=OK_AB),
    dict(name="check: sha1sum's layout (lower case, *, CR LF)",
         args=["digest", "--check", C("style.list")], code=0, out_exact=OK_AB),
    dict(name="check: several lists, options after them",
         args=["digest", C("good.list"), C("bad.list"), "--check"], code=1,
         out_exact=OK_AB + "ck/a.txt: FAILED\nck/b.txt: OK\n", err=r"1 computed digest"),
    STDIN_CASE,
    dict(name="check: - among lists is standard input", args=["digest", "-c", C("bad.list"), "-"],
         stdin=b"", code=2,
         err=r"list -: no properly formatted digest lines"),
    dict(name="check --quiet: only failures",
         args=["digest", "--check", "--quiet", C("bad.list")], code=1,
         out_exact="ck/a.txt: FAILED\n"),
    dict(name="check --status: nothing printed, the status tells",
         args=["digest", "--status", "-c", C("bad.list")], code=1, out_exact="", err=r"\A\Z"),
    dict(name="check: improperly formatted lines are counted, not fatal",
         args=["digest", "-c", C("junk.list")], code=0, out_exact=OK_AB,
         err=r"\Acfcrypt: WARNING: list ck/junk\.list: 2 line\(s\) are improperly formatted\n\Z"),
    dict(name="check -w: each improperly formatted line named with list and line",
         args=["digest", "-c", "-w", C("junk.list")], code=0,
         err=r"list ck/junk\.list: line 2: improperly formatted digest line\n"
             r"cfcrypt: list ck/junk\.list: line 5: improperly"),
    dict(name="check --strict: an improperly formatted line is an error",
         args=["digest", "-c", "--strict", C("junk.list")], code=2, out_exact=OK_AB),
    dict(name="check: a NUL in a name, raw or escaped, is an improperly formatted line",
         args=["digest", "-c", C("nul.list")], code=0, out_exact="ck/b.txt: OK\n",
         err=r"\Acfcrypt: WARNING: list ck/nul\.list: 4 line\(s\) are improperly formatted\n\Z"),
    dict(name="check --strict: a NUL in a name fails the run",
         args=["digest", "-c", "--strict", C("nul.list")], code=2, out_exact="ck/b.txt: OK\n"),
    dict(name="check: an empty list fails", args=["digest", "-c", C("empty.list")], code=2,
         out_exact="", err=r"list ck/empty\.list: no properly formatted digest lines"),
    dict(name="check: a list without a digest line fails",
         args=["digest", "-c", C("nolines.list")], code=2,
         err=r"no properly formatted digest lines"),
    dict(name="check: a missing listed file", args=["digest", "-c", C("missing.list")], code=2,
         out_exact="ck/a.txt: OK\nck/gone.txt: FAILED open or read\n"),
    dict(name="check --ignore-missing: the missing file is passed over",
         args=["digest", "-c", "--ignore-missing", C("missing.list")], code=0,
         out_exact="ck/a.txt: OK\n"),
    dict(name="check --ignore-missing: a list whose every file is missing fails",
         args=["digest", "-c", "--ignore-missing", C("allgone.list")], code=2, out_exact="",
         err=r"no file was checked"),
    dict(name="check: list options without --check", args=["digest", "--quiet", C("a.txt")],
         code=2, err=r"go with --check"),
    dict(name="check: a file named like an option, after --",
         args=["digest", "-c", "--", C("good.list")], code=0, out_exact=OK_AB),
    # Escaped names: written with a leading backslash, read back by --check.
    dict(name="digest: a name with a line feed and a backslash is escaped", native=True,
         args=["digest", C(ODD), C("a.txt")], code=0,
         out_exact="\\%s  ck/odd\\nname\\\\with both\n" % digest_text(b"odd file\n") +
         line("a.txt")),
    dict(name="check: escaped names read back", native=True,
         args=["digest", "-c", C("escaped.list")], code=0,
         out_exact="\\ck/odd\\nname\\\\with both: OK\n"),
]

# The escaped list is written by the program under test, then checked.
_fixtures = fixtures


def fixtures(root, runner):  # noqa: F811 (the list of the odd name)
    _fixtures(root, runner)
    if runner.emulator:
        return
    code, out, _ = runner.run(["digest", C(ODD)], root, binary_out=True)
    assert code == 0, "digest of the odd name failed"
    _write(root, "escaped.list", out)

