"""Hostile names and inputs: a key file whose name would forge a result line,
list lines at and past the longest line a list can hold, a list named as a
device, and private values whose exponent is 0 modulo Q.

Fixtures live in h/.
"""
import os
import shutil

from fixture import Fixture, run_fixture_command

DIR = "h"
_FILES = Fixture(DIR)
_read, _write = _FILES.read, _FILES.write
_run = run_fixture_command
HOLDER = "Hardening test key, hotel one"
FORGED_KEY = "k\nforged.txt: OK"
QUICK = 20
# Q as the parameters file writes it (a number, most significant digit first).
GROUP_Q = 0x2D04CFFB0D88E9D6A70B576D985A53B7CFE7
# The longest list line on POSIX: "\CF_HB (" NAME ") = " DIGEST with a name
# of 4095 bytes, each escaped as \xHH.
LONGEST_LINE = 1 + 7 + 4 * 4095 + 4 + 64


def H(name):
    return DIR + "/" + name


def _private_file(value):
    """A private key file (as devkeys/dev-private.txt) for the value x."""
    hex_value = value.to_bytes(18, "little").hex().upper()
    return "private_value = %s\nholder_name = %s\n" % (hex_value, HOLDER)


def fixtures(root, runner):
    os.makedirs(os.path.join(root, DIR))
    shutil.copy(os.path.join(runner.devkeys, "seal-secret.txt"), os.path.join(root, DIR, "seal.txt"))
    shutil.copy(os.path.join(runner.devkeys, "dev.key"), os.path.join(root, DIR, "dev.key"))
    _run(runner, root, ["keygen", "--holder", HOLDER, "--container", H("k.key"), "--public",
                        H("k.pub"), "--seal-secret", H("seal.txt")])
    _write(root, "data.txt", b"signed by the development key only\n")
    _run(runner, root, ["sign-file", "--key", H("dev.key"), H("data.txt")])
    if not runner.emulator:  # Windows forbids line breaks in names
        _write(root, FORGED_KEY, _read(root, "k.pub"))
    digest = _run(runner, root, ["digest", H("data.txt")]).decode().split()[0]
    name = "\\x01" * 4095
    longest = "\\CF_HB (%s) = %s\n" % (name, digest)
    assert len(longest) == LONGEST_LINE + 1
    longer = "\\CF_HB (%s\\x01) = %s\n" % (name, digest)
    good = "%s  %s\n" % (digest, H("data.txt"))
    _write(root, "longest.list", longest + good)
    _write(root, "longer.list", longer + good)
    for name, value in [("zero", 0), ("q", GROUP_Q), ("q3", 3 * GROUP_Q), ("q1", GROUP_Q + 1)]:
        _write(root, "x-%s.txt" % name, _private_file(value))


CASES = [
    # Reproduction: a key file named with a line break could print a line of
    # its own into a FAILED reason.
    dict(name="hardening: a key name in a FAILED reason is escaped", native=True,
         args=["verify", "--key", H(FORGED_KEY), H("data.txt")], code=1,
         out_exact="\\" + H("data.txt") + ": FAILED (no signature record of public key "
                   "h/k\\nforged.txt: OK)\n"),
    dict(name="hardening: a key name in a -v OK line is escaped", native=True,
         args=["verify", "-v", "--key", H(FORGED_KEY), "--key", H("k.pub"), H("k.pub")], code=1,
         no_out=r"^forged"),

    # Reproduction: digest -c /dev/zero read a line without an end forever.
    dict(name="hardening: a list named as a device is refused", native=True, timeout=QUICK,
         args=["digest", "-c", "/dev/zero"], code=2,
         err=r"list /dev/zero: not a regular file", out_exact=""),
    dict(name="hardening: the longest list line is read as a digest line", native=True,
         args=["digest", "-c", "-w", H("longest.list")], code=2,
         out=r"\A\\(\\x01){4095}: FAILED open or read\n" + H("data.txt") + r": OK\n\Z"),
    dict(name="hardening: a list line one byte longer is improperly formatted", native=True,
         args=["digest", "-c", "-w", H("longer.list")], code=0,
         out_exact=H("data.txt") + ": OK\n",
         err=r"list h/longer\.list: line 1: improperly formatted digest line"),

    # Reproduction: weak private values, whose exponent x * 2^-144 mod Q is 0.
    dict(name="hardening: keygen --private refuses x = 0",
         args=["keygen", "--private", H("x-zero.txt"), "--container", H("w.key"),
               "--seal-secret", H("seal.txt")], code=2,
         err=r"private key h/x-zero\.txt: weak private value", out_exact=""),
    dict(name="hardening: keygen --private refuses x = Q",
         args=["keygen", "--private", H("x-q.txt"), "--container", H("w.key"),
               "--seal-secret", H("seal.txt")], code=2,
         err=r"private key h/x-q\.txt: weak private value", out_exact=""),
    dict(name="hardening: keygen --private refuses x = 3Q",
         args=["keygen", "--private", H("x-q3.txt"), "--container", H("w.key"),
               "--seal-secret", H("seal.txt")], code=2,
         err=r"private key h/x-q3\.txt: weak private value", out_exact=""),
    dict(name="hardening: keygen --private takes x = Q + 1",
         args=["keygen", "--private", H("x-q1.txt"), "--container", H("w.key"),
               "--seal-secret", H("seal.txt")], code=0,
         out=r"key container h/w\.key"),
]
