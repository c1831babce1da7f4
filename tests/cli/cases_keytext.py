"""Public key records in text form as inspect and verify --key read them:
the loader's own verdict on texts longer and shorter than their record, with
and without a matching checksum, a version-2 record behind extra characters,
and character counts at 529, 32,768, 65,536 and beyond, where the loader's
16-bit count wraps. The records are built here from a key made with keygen,
with their own small model of the text encoding and the checksum.

Fixtures live in kt/.
"""
import os
import shutil
import struct

from fixture import Fixture, run_fixture_command

DIR = "kt"
_FILES = Fixture(DIR)
_read, _write = _FILES.read, _FILES.write
_run = run_fixture_command
HOLDER = "Key text test key, kilo tango"
ALPHABET = b"0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz+/"


def _encode(data):
    """The 64-character encoding: bits least significant first, no padding."""
    out, acc, bits = bytearray(), 0, 0
    for b in data:
        acc |= b << bits
        bits += 8
        while bits >= 6:
            out.append(ALPHABET[acc & 63])
            acc >>= 6
            bits -= 6
    if bits:
        out.append(ALPHABET[acc & 63])
    return bytes(out)


def _with_checksum(rec):
    rec = bytearray(rec)
    struct.pack_into("<I", rec, 0, sum(rec[4:]) & 0xFFFFFFFF)
    return bytes(rec)


def _text(rec):
    return b"0001" + _encode(rec)


def K(name):
    return DIR + "/" + name


def fixtures(root, runner):
    os.makedirs(os.path.join(root, DIR))
    shutil.copy(os.path.join(runner.devkeys, "seal-secret.txt"), os.path.join(root, DIR, "seal.txt"))
    _run(runner, root, ["keygen", "--holder", HOLDER, "--container", K("k.key"), "--public",
                        K("k.pub"), "--seal-secret", K("seal.txt")])
    _write(root, "signed.txt", b"signed with the key of the key text cases\n")
    _run(runner, root, ["sign-file", "--key", K("k.key"), K("signed.txt")])
    rec = _read(root, "k.pub")  # 12 + 29 + 192 = 233 bytes
    assert len(rec) == 233
    # With a fourth number whose top 34 bytes are zero, so that a text may
    # leave them out: 297 bytes, 396 characters.
    four = bytearray(rec) + bytes(range(1, 31)) + bytes(34)
    struct.pack_into("<H", four, 4, len(four))
    four = _with_checksum(four)
    v2 = bytearray(rec)
    struct.pack_into("<i", v2, 6, 2)
    v2 = _with_checksum(v2)
    text = _text(rec)  # 311 characters
    files = {
        "exact.txt": text + b"\n",
        "longer.txt": text + b"Zz09+/\n",
        "comment.txt": text + b"\n# the key of Example Corp.\n",
        "longer-sum.txt": _text(bytearray(rec[:100]) + bytes([rec[100] ^ 1]) + rec[101:]) +
                          b"ABCD\n",
        "v2-longer.txt": _text(v2) + b"xyz\n",
        "short-zeros.txt": _text(four[:263]) + b"\n",  # the 34 zero bytes left out
        "short-lost.txt": _text(four[:250]) + b"\n",  # 13 of the fourth's bytes lost too
        "c528.txt": text + b"x" * (528 - 311),
        "c529.txt": text + b"x" * (529 - 311),
        "c32768.txt": text + b"x" * (32768 - 311),
        "c65536.txt": text + b"x" * (65536 - 311),
        "c65536+311.txt": text + b"x" * 65536 + b"\n",
        "c131072+311.txt": text + b"/" * 131072,
        "c65536+529.txt": text + b"x" * (65536 + 529 - 311),
    }
    assert len(_encode(four[:263])) == 351 and len(_encode(four)) == 396
    for name, data in files.items():
        _write(root, name, data)


def _loads(name, note=None):
    """inspect says it loads (with the note), and verify --key checks with it."""
    n = r"(.*\n)*  note: " + note + r".*\n" if note else r"(.*\n)*"
    v_note = r"public key kt/" + name.replace("+", r"\+").replace(".", r"\.") + ": note: " + note \
        if note else r"\A\Z"
    return [
        dict(name="key text: inspect, " + name + " loads", args=["inspect", K(name)], code=0,
             out=n + r"  fingerprint: [0-9A-F ]{39}\n  loads: yes\n"),
        dict(name="key text: verify --key " + name, args=["verify", "--key", K(name),
                                                          K("signed.txt")], code=0,
             out_exact=K("signed.txt") + ": OK\n", err=v_note),
    ]


def _refused(name, why):
    return [
        dict(name="key text: inspect, " + name + " refused", args=["inspect", K(name)], code=1,
             out=r"  loads: no: " + why),
        dict(name="key text: verify --key " + name + " refused",
             args=["verify", "--key", K(name), K("signed.txt")], code=2,
             err=r"public key kt/.*: " + why, out_exact=""),
    ]


LONGER = r"longer than the record: its text has %d characters, and a record of 233 bytes " \
         r"\(its length field\) takes 311; the other %d are not part of the record"

CASES = (
    _loads("exact.txt")
    + _loads("longer.txt", LONGER % (317, 6))
    + _loads("comment.txt", LONGER % (311 + 27, 27))
    + _refused("longer-sum.txt", r"checksum mismatch \(stored 0x[0-9A-F]{8}, the bytes sum to ")
    + _refused("v2-longer.txt", r"version 2; records of version 1 and below are read")
    + _loads("short-zeros.txt", r"shorter than the record: its text decodes to 263 bytes and its "
                                r"length field says 297, so the other 34 bytes read as zero")
    + _refused("short-lost.txt", r"checksum mismatch")
    + _loads("c528.txt", LONGER % (528, 528 - 311))
    + _refused("c529.txt", r"its text has 529 characters; a record's text has at most 528")
    + _refused("c32768.txt", r"its text has 32768 characters; a record's text has at most 528")
    + _refused("c65536.txt", r"its length field says 0 bytes; a record has 35 to 396 bytes")
    + _loads("c65536+311.txt", r"its text has 65847 characters, which the loader's 16-bit count "
                               r"reads as 311: the loader decodes the first 311")
    + _loads("c131072+311.txt", r"its text has 131383 characters")
    + _refused("c65536+529.txt", r"its text has 66065 characters, which the loader's 16-bit "
                                 r"count reads as 529; a record's text has at most 528")
    + [
        dict(name="key text: inspect, 65536 characters count as none",
             args=["inspect", K("c65536.txt")], code=1,
             out=r"  note: its text has 65536 characters, which the loader's 16-bit count reads "
                 r"as 0: the loader decodes none of them\n"),
        dict(name="key text: inspect shows the note for a shorter text and what loads",
             args=["inspect", K("short-zeros.txt")], code=0,
             out=r"text form \(tag \"0001\", 351 characters\)\n  length field: 297\n"
                 r"(.*\n)*  public numbers: Y0, Y1, Y2, a fourth number \(256 bytes\)\n"),
    ]
)
