"""cfcrypt pubkey and key fingerprints: pubkey writes again the record that
keygen wrote, in both forms; the fingerprint that keygen prints is the one
inspect shows for the container and for the record and verify -v names, and
is the digest, computed here with an SHA-0 of this file's own, of the label
and the public numbers as the record stores them.

Fixtures live in pk/.
"""
import os
import re
import shutil
import struct

from fixture import Fixture, run_fixture_command

DIR = "pk"
_FILES = Fixture(DIR)
_path, _read = _FILES.path, _FILES.read
_run = run_fixture_command
HOLDER = "Pubkey test key, number one"
FINGERPRINT = re.compile(rb"fingerprint:? ([0-9A-F]{4}(?: [0-9A-F]{4}){7})")
KEYGEN_OUT = {}
_runner = None


def K(name):
    return DIR + "/" + name


def sha0(data):
    """SHA-0 (FIPS 180, 1993): SHA-1 without the rotation in the schedule.
    The words are returned least significant byte first, as the library
    stores them."""
    h = [0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0]
    msg = data + b"\x80" + b"\0" * ((55 - len(data)) % 64) + struct.pack(">Q", 8 * len(data))
    rol = lambda x, n: ((x << n) | (x >> (32 - n))) & 0xFFFFFFFF
    for at in range(0, len(msg), 64):
        w = list(struct.unpack(">16I", msg[at:at + 64]))
        for t in range(16, 80):
            w.append(w[t - 3] ^ w[t - 8] ^ w[t - 14] ^ w[t - 16])
        a, b, c, d, e = h
        for t in range(80):
            if t < 20:
                f, k = (b & c) | (~b & d), 0x5A827999
            elif t < 40:
                f, k = b ^ c ^ d, 0x6ED9EBA1
            elif t < 60:
                f, k = (b & c) | (b & d) | (c & d), 0x8F1BBCDC
            else:
                f, k = b ^ c ^ d, 0xCA62C1D6
            a, b, c, d, e = (rol(a, 5) + f + e + k + w[t]) & 0xFFFFFFFF, a, rol(b, 30), c, d
        h = [(x + y) & 0xFFFFFFFF for x, y in zip(h, [a, b, c, d, e])]
    return b"".join(struct.pack("<I", x) for x in h)


def expected_fingerprint(record):
    name_length = struct.unpack_from("<h", record, 10)[0]
    numbers = record[12 + name_length:12 + name_length + 192].ljust(192, b"\0")
    d = sha0(b"cfcrypt key fingerprint\n" + numbers)[:16].hex().upper()
    return " ".join(d[i:i + 4] for i in range(0, 32, 4))


def fixtures(root, runner):
    global _runner
    _runner = runner
    os.makedirs(_path(root, "folder"))
    seal = ["--seal-secret", os.path.join(runner.devkeys, "seal-secret.txt")]
    shutil.copy(os.path.join(runner.devkeys, "dev.key"), _path(root, "dev.key"))
    KEYGEN_OUT["a"] = _run(runner, root, ["keygen", "--holder", HOLDER, "--container", K("a.key"),
                                          "--public", K("a.pub")] + seal)
    _run(runner, root, ["keygen", "--holder", HOLDER, "--container", K("t.key"), "--public",
                        K("t.txt"), "--form", "text"] + seal)
    _run(runner, root, ["keygen", "--holder", "Pubkey test key, expired", "--container",
                        K("old.key"), "--public", K("old.pub"), "--valid-until", "2001-01-01",
                        "--force"] + seal)
    damaged = bytearray(_read(root, "a.key"))
    damaged[229] ^= 1  # the check value
    with open(_path(root, "damaged.key"), "wb") as f:
        f.write(bytes(damaged))
    with open(_path(root, "signed.txt"), "wb") as f:
        f.write(b"signed by key a\n")
    _run(runner, root, ["sign-file", "--key", K("a.key"), K("signed.txt")])


def same_as(name, wanted):
    def check(case_dir):
        got, want = _read(case_dir, name), _read(case_dir, wanted)
        return [] if got == want else ["%s differs from %s" % (name, wanted)]
    return check


def out_is_file(name):
    """Standard output holds the bytes of the fixture file name."""
    return lambda out: [] if out == FIXTURE_BYTES[name] else ["output differs from %s" % name]


FIXTURE_BYTES = {}


def fingerprints_agree(case_dir):
    """keygen's, inspect's (container, binary and text record) and verify
    -v's fingerprints are one, and the one computed here."""
    want = expected_fingerprint(_read(case_dir, "a.pub"))
    seen = {"keygen": FINGERPRINT.findall(KEYGEN_OUT["a"])}
    for what, args in [("inspect", ["inspect", K("a.key"), K("a.pub")]),
                       ("verify -v", ["verify", "-v", "--key", K("a.pub"), K("signed.txt")]),
                       ("pubkey", ["pubkey", K("a.key"), "-o", K("again.pub")])]:
        code, out, err = _runner.run(args, case_dir)
        if code != 0:
            return ["%s gave %d" % (what, code)]
        seen[what] = FINGERPRINT.findall(out + err)
    problems = []
    for what, found in seen.items():
        if not found or any(f.decode() != want for f in found):
            problems.append("%s shows %r, the fingerprint is %s" % (what, found, want))
    # The text form holds the same record: the same fingerprint.
    code, out, _ = _runner.run(["inspect", K("t.txt"), K("t.key")], case_dir)
    found = set(FINGERPRINT.findall(out))
    if code != 0 or len(found) != 1:
        problems.append("the text record and its container show %r" % found)
    return problems


CASES = [
    dict(name="pubkey: the binary record keygen wrote, to standard output",
         args=["pubkey", K("a.key")], code=0, binary_out=True, out_check=lambda out: []
         if out == FIXTURE_BYTES["a.pub"] else ["not the record keygen wrote"]),
    dict(name="pubkey -o --form text: the text record keygen wrote",
         args=["pubkey", "--form", "text", K("t.key"), "-o", K("again.txt")], code=0,
         out_exact="", err=r"public key pk/again\.txt: fingerprint ",
         after=same_as("again.txt", "t.txt")),
    dict(name="pubkey: an expired container still gives its record",
         args=["pubkey", K("old.key"), "-o", K("again.pub")], code=0,
         after=same_as("again.pub", "old.pub")),
    dict(name="pubkey: a container with damaged key material is refused",
         args=["pubkey", K("damaged.key")], code=2, out_exact="",
         err=r"key pk/damaged\.key: refused: its check value is not 0"),
    dict(name="pubkey -o: an existing file is refused",
         args=["pubkey", K("a.key"), "-o", K("t.txt")], code=2, err=r"exists already",
         after=lambda d: [] if _read(d, "t.txt").startswith(b"0001") else ["t.txt changed"]),
    dict(name="pubkey: a public key record given as the container is named as such",
         args=["pubkey", K("a.pub")], code=2,
         err=r"key pk/a\.pub: is a public key record, not a private key container"),
    dict(name="fingerprints: keygen, inspect, verify -v and pubkey agree, and are the digest of "
         "the public numbers", args=["inspect", K("a.pub")], code=0, after=fingerprints_agree),
    dict(name="fingerprints: verify -v with several keys names the one that matched",
         args=["verify", "-v", "--key", K("old.pub"), "--key", K("a.pub"), K("signed.txt")],
         code=0, out=r"\Apk/signed\.txt: OK \(public key pk/a\.pub, fingerprint [0-9A-F ]{39}\)\n\Z"),
    dict(name="verify: a key container given as a public key is named as such",
         args=["verify", "--key", K("a.key"), K("signed.txt")], code=2, out_exact="",
         err=r"public key pk/a\.key: is a private key container, not a public key record"),
]

_fixtures = fixtures


def fixtures(root, runner):  # noqa: F811 (the bytes the cases compare with)
    _fixtures(root, runner)
    for name in ["a.pub"]:
        FIXTURE_BYTES[name] = _read(root, name)
