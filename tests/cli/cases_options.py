"""What every command shares: one option syntax and one wording for its
errors, standard output that cannot be written, and the sha1sum habits of
digest, sign-file reading standard input and pubkey's care of terminals.

Fixtures live in op/: the development key (the built-in key's container), a
file it signed, a plain file and the seal secret.
"""
import os
import shutil

from fixture import Fixture, run_fixture_command
from vectors import vector_text

DIR = "op"
ABC = vector_text("sha0.txt", "message", "abc", "digest")
COMMANDS = ["digest", "keygen", "pubkey", "sign", "sign-file", "strip", "verify", "inspect"]
_fx = Fixture(DIR)
_runner = None


# Standard input larger than the memory its case may use: a content that
# ends like a record, then three records of another key.
_OTHER_RECORD = b"\r\n; " + b"K" * 22 + b"B" * 36 + b"\xad\xad"
_LARGE_SIGNED = (bytes(range(256)) * (160 << 10) + _OTHER_RECORD[:-1] + b"\r\n; " +
                 _OTHER_RECORD * 3)


def O(name):
    return DIR + "/" + name


def fixtures(root, runner):
    global _runner
    _runner = runner
    for source, name in [("dev.key", "dev.key"), ("seal-secret.txt", "seal.txt")]:
        _fx.write(root, name, open(os.path.join(runner.devkeys, source), "rb").read())
    _fx.write(root, "abc.txt", b"abc")
    _fx.write(root, "odd) = name.txt", b"abc")  # a name that a tagged line must read back
    _fx.write(root, "signed.txt", b"signed by the development key\n")
    run_fixture_command(runner, root, ["sign-file", "--key", O("dev.key"), O("signed.txt")])
    _fx.write(root, "abc.list", "%s  %s\n" % (ABC, O("abc.txt")))
    _fx.write(root, "tag.list", "CF_HB (%s) = %s\n" % (O("abc.txt"), ABC.lower()))


def verifies_with(key, name):
    """name verifies with the public key file key, as cfcrypt sees it."""
    def check(case_dir):
        code, out, err = _runner.run(["verify", "--key", key, name], case_dir)
        return [] if code == 0 else ["verify --key %s %s: %d %s" % (key, name, code, err)]
    return check


def exists(name):
    return lambda d: [] if os.path.exists(_fx.path(d, name)) else ["%s was not written" % name]


# One syntax in every command: --opt=value, bundled and joined short options,
# options after the operands, and "--".
SYNTAX = [
    ("digest --text=abc", ["digest", "--text=abc"], dict(out_exact=ABC + "\n")),
    ("digest -cw, bundled", ["digest", "-cw", O("abc.list")], dict(out=r"abc\.txt: OK\n")),
    ("sign --key=CONTAINER", ["sign", "--key=" + O("dev.key"), "--hex", "abc"],
     dict(out=r"\A[0-9A-F]{120}\n\Z")),
    ("sign-file -oOUT, the option after the operand",
     ["sign-file", O("abc.txt"), "--key", O("dev.key"), "-o" + O("s.txt")],
     dict(out_exact=O("s.txt") + ": signed\n", after=exists("s.txt"))),
    ("pubkey --form=text", ["pubkey", "--form=text", O("dev.key")],
     dict(out=r"\A0001[0-9A-Za-z+/]{300,}\n\Z")),
    ("strip --output=OUT", ["strip", "--output=" + O("c.txt"), O("signed.txt")],
     dict(after=exists("c.txt"))),
    ("strip FILE -o OUT", ["strip", O("signed.txt"), "-o", O("c.txt")], dict(after=exists("c.txt"))),
    ("keygen --opt=value throughout",
     ["keygen", "--holder=Options test key, holder one", "--container=" + O("n.key"),
      "--seal-secret=" + O("seal.txt")], dict(after=exists("n.key"))),
    ("verify -qv and --jobs=2", ["verify", "-qv", "--jobs=2", O("signed.txt")], dict(out_exact="")),
    ("verify -qj2, a value joined to the bundle", ["verify", "-qj2", O("signed.txt")],
     dict(out_exact="")),
    ("inspect -- FILE", ["inspect", "--", O("signed.txt")], dict(out=r"signed data")),
]

CASES = [dict(name="options: " + n, args=a, code=0, **extra) for n, a, extra in SYNTAX]

# The same words in every command for an unknown option and a value-less
# flag given one.
CASES += [dict(name="options: %s, unknown option" % c, args=[c, "--bogus=1", "x"], code=2,
               err=r"\Acfcrypt: unknown option --bogus \(see cfcrypt %s --help\)\n\Z" % c,
               out_exact="")
          for c in COMMANDS]
CASES += [
    dict(name="options: a flag given a value", args=["verify", "--all=yes", "x"], code=2,
         err=r"\Acfcrypt: option --all takes no value \(see cfcrypt verify --help\)\n\Z"),
    dict(name="options: -h inside a bundle is help", args=["verify", "-qh"], code=0,
         out=r"\Ausage: cfcrypt verify"),
]

# Standard output that cannot be written: exit 2 and one message, for help
# and version as for the results of every command.
FULL = [
    ("--help", ["--help"]),
    ("help verify", ["help", "verify"]),
    ("--version", ["--version"]),
    ("digest", ["digest", O("abc.txt")]),
    ("digest --check", ["digest", "-c", O("abc.list")]),
    ("sign", ["sign", "--key", O("dev.key"), "abc"]),
    ("sign-file", ["sign-file", "--key", O("dev.key"), "-o", O("s.txt"), O("abc.txt")]),
    ("strip", ["strip", O("signed.txt")]),
    ("verify", ["verify", O("signed.txt")]),
    ("inspect", ["inspect", O("signed.txt")]),
    ("pubkey", ["pubkey", "--form", "text", O("dev.key")]),
] + [("%s --help" % c, [c, "--help"]) for c in COMMANDS]
CASES += [dict(name="stdout full: " + n, args=a, stdout="full", code=2,
               err=r"\Acfcrypt: standard output cannot be written\n\Z") for n, a in FULL]
# keygen writes its files first, then its report, and warns on standard error.
CASES.append(dict(name="stdout full: keygen",
                  args=["keygen", "--holder", "Options test key, holder one", "--container",
                        O("n.key"), "--seal-secret", O("seal.txt")], stdout="full", code=2,
                  err=r"\n(?!(?s:.*)cannot be written(?s:.*)cannot)cfcrypt: standard output "
                      r"cannot be written\n"))

# digest's sha1sum habits.
CASES += [
    dict(name="digest --tag: BSD-style lines", args=["digest", "--tag", O("abc.txt")], code=0,
         out_exact="CF_HB (%s) = %s\n" % (O("abc.txt"), ABC)),
    dict(name="digest --tag escapes a name as the plain layout does",
         args=["digest", "--tag", "-"], stdin=b"abc", code=0, out_exact="CF_HB (-) = %s\n" % ABC),
    dict(name="digest -c reads --tag lines, in lower case too", args=["digest", "-c", O("tag.list")],
         code=0, out_exact=O("abc.txt") + ": OK\n"),
    dict(name="digest -c: a tagged line with a wrong digest fails",
         args=["digest", "-c", "-"], stdin=("CF_HB (%s) = %s\n" % (O("abc.txt"), "0" * 64)).encode(),
         code=1, out_exact=O("abc.txt") + ": FAILED\n"),
    dict(name="digest -c: another tag word is improperly formatted",
         args=["digest", "-c", "-"], stdin=("SHA1 (%s) = %s\n" % (O("abc.txt"), ABC)).encode(),
         code=2, err=r"no properly formatted digest lines"),
    dict(name="digest -z ends lines with NUL", args=["digest", "-z", O("abc.txt"), "-"],
         stdin=b"abc", code=0, binary_out=True,
         out_exact="%s  %s\0%s  -\0" % (ABC, O("abc.txt"), ABC)),
    dict(name="digest -c -z ends result lines with NUL", args=["digest", "-cz", O("abc.list")],
         code=0, binary_out=True, out_exact=O("abc.txt") + ": OK\0"),
    dict(name="digest -b, -t and --binary change nothing",
         args=["digest", "-b", "-t", "--binary", O("abc.txt")], code=0,
         out_exact="%s  %s\n" % (ABC, O("abc.txt"))),
    dict(name="digest --tag with --check is refused", args=["digest", "--tag", "-c"], code=2,
         err=r"--tag writes lists"),
]
# A name with ") = " in it reads back from the last one. Windows allows it.
TAGGED_NAME = "odd) = name.txt"
CASES.append(dict(name="digest -c: a tagged name holding ') = '",
                  args=["digest", "-c", "-"],
                  stdin=("CF_HB (%s) = %s\n" % (O("abc.txt"), ABC)).encode()
                  .replace(O("abc.txt").encode(), O(TAGGED_NAME).encode()),
                  code=0, out_exact=O(TAGGED_NAME) + ": OK\n"))


# sign-file signs standard input into OUT; pubkey's text form ends with a
# line feed that verify --key and inspect read, and no binary record goes to
# a terminal.
CASES += [
    dict(name="sign-file -o OUT - signs standard input",
         args=["sign-file", "--key", O("dev.key"), "-o", O("s.txt"), "-"], stdin=b"from a pipe\n",
         code=0, out_exact=O("s.txt") + ": signed\n", after=lambda d: _verifies_builtin(d, "s.txt")),
    dict(name="sign-file -o OUT -: large standard input streamed, other keys' records kept",
         args=["sign-file", "--key", O("dev.key"), "-o", O("s.bin"), "-"], stdin=_LARGE_SIGNED,
         max_memory=64 << 20, code=0, out_exact=O("s.bin") + ": signed\n",
         after=lambda d: _verifies_builtin(d, "s.bin") + _starts_with(d, "s.bin", _LARGE_SIGNED,
                                                                     64)),
    dict(name="sign-file - without -o is refused", args=["sign-file", "--key", O("dev.key"), "-"],
         stdin=b"x", code=2, err=r"standard input \(-\) is signed into a new file: -o OUT -"),
    dict(name="sign-file -o OUT -: empty standard input",
         args=["sign-file", "--key", O("dev.key"), "-o", O("s.txt"), "-"], code=2,
         err=r"data -: is empty; nothing to sign", after=lambda d: _absent(d, "s.txt")),
    dict(name="pubkey --form text: read back by verify --key and inspect",
         args=["pubkey", "--form", "text", "-o", O("dev.txt"), O("dev.key")], code=0,
         after=lambda d: verifies_with(O("dev.txt"), O("signed.txt"))(d) + _inspect_loads(d)),
    dict(name="pubkey refuses a binary record to a terminal", args=["pubkey", O("dev.key")],
         stdout="tty", code=2, err=r"not written to a terminal: use --form text, or -o OUT",
         out_exact=""),
    dict(name="pubkey --form text goes to a terminal", args=["pubkey", "--form", "text", O("dev.key")],
         stdout="tty", code=0, out=r"\A0001"),
]


def _verifies_builtin(case_dir, name):
    code, out, err = _runner.run(["verify", O(name)], case_dir)
    return [] if code == 0 else ["verify %s: %d %r" % (name, code, out + err)]


def _starts_with(case_dir, name, data, more):
    with open(_fx.path(case_dir, name), "rb") as f:
        got = f.read()
    if len(got) != len(data) + more or got[:len(data)] != data:
        return ["%s: %d bytes, not the %d given and %d more" % (name, len(got), len(data), more)]
    return []


def _absent(case_dir, name):
    return ["%s was written" % name] if os.path.exists(_fx.path(case_dir, name)) else []


def _inspect_loads(case_dir):
    code, out, err = _runner.run(["inspect", O("dev.txt")], case_dir)
    return [] if code == 0 and b"loads: yes" in out else ["inspect: %d %r" % (code, out)]
