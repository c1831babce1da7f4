"""How commands write their files: an output that is one of the command's
inputs is refused, a private key container is readable by its owner alone
whatever it replaces, every command that writes a file removes the
temporaries of that file that killed runs left (new outputs, replaced ones
and files signed in place alike), and a tree check refuses a file named as a
temporary that no run holds.

Fixtures live in w/: a key container and its public record made with
keygen, the development seal, and a tree with a signed file and a planted
"temporary" beside it.
"""
import os
import shutil
import stat

from fixture import Fixture, run_fixture_command

DIR = "w"
_FILES = Fixture(DIR)
_read, _write = _FILES.read, _FILES.write
HOLDER = "Writes test key, one of them"
PLANTED = "tree/.ghost.cfcrypt-12345678"
UNHELD = (r"FAILED \(temporary file of a cfcrypt run that no run holds \(left behind or planted\), "
          r"not verified\)")


def fixtures(root, runner):
    os.makedirs(os.path.join(root, DIR))
    shutil.copy(os.path.join(runner.devkeys, "dev.key"), os.path.join(root, DIR, "dev.key"))
    shutil.copy(os.path.join(runner.devkeys, "seal-secret.txt"), os.path.join(root, DIR, "seal.txt"))
    run_fixture_command(runner, root, ["keygen", "--holder", HOLDER, "--container", DIR + "/c.key",
                                       "--public", DIR + "/c.pub", "--seal-secret", DIR + "/seal.txt"])
    shutil.copy(_FILES.path(root, "c.key"), _FILES.path(root, "c.key.orig"))
    _write(root, "old.key", b"an old file, readable by everyone")
    os.chmod(_FILES.path(root, "old.key"), 0o644)
    _write(root, "tree/a.txt", b"a file of the tree\n")
    run_fixture_command(runner, root, ["sign-file", "--key", DIR + "/dev.key", DIR + "/tree/a.txt"])
    # A validly signed file under a temporary's name: no run holds it.
    shutil.copy(_FILES.path(root, "tree/a.txt"), _FILES.path(root, PLANTED))
    # In out/: temporaries that killed runs left, an hour old, of each output
    # below and of a file no case writes; and two files to replace.
    _write(root, "out/old.txt", b"an output to replace\n")
    _write(root, "out/in-place.txt", b"a file to sign in place\n")
    for name in STALE_OF + ["other.txt"]:
        for digits in STALE_DIGITS:
            path = _FILES.path(root, "out/.%s.cfcrypt-%s" % (name, digits))
            _write(root, "out/.%s.cfcrypt-%s" % (name, digits), b"half a copy")
            os.utime(path, (os.path.getmtime(path) - 3600,) * 2)


def mode_is(name, mode):
    def check(case_dir):
        got = stat.S_IMODE(os.stat(_FILES.path(case_dir, name)).st_mode)
        return [] if got == mode else ["%s has mode %o, not %o" % (name, got, mode)]
    return check


def container_kept(case_dir):
    if not os.path.exists(_FILES.path(case_dir, "c.key")):
        return ["the key container was removed"]
    if _read(case_dir, "c.key") != _read(case_dir, "c.key.orig"):
        return ["the key container was changed"]
    return []


def W(name):
    return DIR + "/" + name


# The files of the cases below whose stale temporaries wait in out/, under
# two of the sixteen names a file's temporaries have.
STALE_DIGITS = ["00000000", "0000000f"]
STALE_OF = ["new.txt", "old.txt", "stripped.txt", "again.pub", "k.key", "k.pub", "in-place.txt"]


def out_holds(*names):
    """out/ holds these files, the other file's temporaries and no other."""
    def check(case_dir):
        want = sorted(list(names) + [".other.txt.cfcrypt-" + d for d in STALE_DIGITS])
        have = sorted(os.listdir(_FILES.path(case_dir, "out")))
        return [] if have == want else ["out/ holds %s, not %s" % (have, want)]
    return check


# Each command that writes, the files it writes in out/ (those that were not
# there before are new): their stale temporaries go, the others' stay.
_STALE_CASES = [
    ("sign-file -o a new output", ["sign-file", "--key", W("dev.key"), "-o", W("out/new.txt"),
                                   W("tree/a.txt")], ["new.txt"]),
    ("sign-file --force -o over an output", ["sign-file", "--key", W("dev.key"), "--force", "-o",
                                            W("out/old.txt"), W("tree/a.txt")], ["old.txt"]),
    ("sign-file in place", ["sign-file", "--key", W("dev.key"), W("out/in-place.txt")],
     ["in-place.txt"]),
    ("strip -o", ["strip", "-o", W("out/stripped.txt"), W("tree/a.txt")], ["stripped.txt"]),
    ("pubkey -o", ["pubkey", W("c.key"), "-o", W("out/again.pub")], ["again.pub"]),
    ("keygen", ["keygen", "--holder", HOLDER, "--container", W("out/k.key"), "--public",
                W("out/k.pub"), "--seal-secret", W("seal.txt")], ["k.key", "k.pub"]),
]


def _after_writing(written):
    files = sorted(set(["old.txt", "in-place.txt"] + written))
    left = [".%s.cfcrypt-%s" % (n, d) for n in STALE_OF if n not in written
            for d in STALE_DIGITS]
    return out_holds(*(files + left))


CASES = [
    dict(name="writes: pubkey -o over its own key container is refused",
         args=["pubkey", "-o", W("c.key"), "--force", W("c.key")], code=2,
         err=r"public key w.c\.key: is the key container itself; name another file to write",
         after=lambda d: [] if len(_read(d, "c.key")) == 313 else ["the container was replaced"]),
    dict(name="writes: keygen refuses its seal secret as its output",
         args=["keygen", "--holder", HOLDER, "--container", W("seal.txt"), "--force",
               "--seal-secret", W("seal.txt")], code=2,
         err=r"key w.seal\.txt: is the seal secret itself; name another file to write",
         after=lambda d: [] if _read(d, "seal.txt").find(b"seal_p") >= 0 else ["seal changed"]),
    # An output that is an input is refused before anything is written: with
    # --force, the container must not be replaced by a new one and then
    # removed again when the public record turns out to be the seal.
    dict(name="writes: keygen --force refuses its seal secret as the public record, first",
         args=["keygen", "--holder", HOLDER, "--container", W("c.key"), "--public",
               W("./seal.txt"), "--force", "--seal-secret", W("seal.txt")], code=2,
         err=r"\Acfcrypt: public key w/\./seal\.txt: is the seal secret itself; name another "
             r"file to write\n\Z",
         after=container_kept),
    # sign-file's key container is an input too: not signed in place (it
    # would stop being a container), not written over by -o.
    dict(name="writes: sign-file refuses to sign its own key container in place",
         args=["sign-file", "--key", W("c.key"), W("./c.key"), W("tree/a.txt")], code=2,
         out_exact="w/tree/a.txt: signed\n",
         err=r"\Acfcrypt: data w/\./c\.key: is the key container itself; it is not signed\n",
         after=container_kept),
    dict(name="writes: sign-file -o --force over its own key container is refused",
         args=["sign-file", "--key", W("c.key"), "-o", W("c.key"), "--force", W("tree/a.txt")],
         code=2, out_exact="",
         err=r"\Acfcrypt: output w/c\.key: is the key container itself; name another file to "
             r"write\n\Z",
         after=container_kept),
    dict(name="writes: keygen --force over a 0644 file leaves a container of mode 0600",
         args=["keygen", "--holder", HOLDER, "--container", W("old.key"), "--force",
               "--seal-secret", W("seal.txt")], code=0, native=True,
         after=mode_is("old.key", 0o600)),
    dict(name="writes: verify -r fails on a temporary no run holds",
         args=["verify", "-r", W("tree")], code=1,
         out=r"\A" + r"w/tree/\.ghost\.cfcrypt-12345678: " + UNHELD + r"\nw/tree/a\.txt: OK\n\Z",
         err=r"1 file\(s\) did NOT verify"),
    dict(name="writes: verify -r --json names the temporary no run holds",
         args=["verify", "--json", "-r", W("tree")], code=1,
         out=r'"file": "w/tree/\.ghost\.cfcrypt-12345678", "result": "failed"'),
] + [
    dict(name="writes: %s removes its output's stale temporaries" % what, args=args, code=0,
         after=_after_writing(written))
    for what, args, written in _STALE_CASES
]
