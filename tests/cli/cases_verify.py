"""cfcrypt verify: the built-in key, --key (any of them) and --all (every one),
folders with -r, threads with -j in a stable order, -q, standard input, and
public key files that must be refused before any data is read.

Fixtures live in v/: keys A (binary record) and B (text record) made with
keygen, files signed with sign-file by the development key (the built-in
key's pair), A and B, and damaged copies of files and key records.
"""
import os
import shutil
import struct

from fixture import Fixture, run_fixture_command

DIR = "v"
_FILES = Fixture(DIR)
_read, _write = _FILES.read, _FILES.write
_run = run_fixture_command
HOLDER_A = "Verify test key A, alpha one"
HOLDER_B = "Verify test key B, bravo two"
NOT_SIGNED = r"FAILED \(not signed: the file does not end with a signature record\)"

# Files of v/many, verified on several threads. f00 is much larger than the
# rest so that, with several threads, it finishes last; f05 and f17 are not
# signed.
MANY = ["f%02d" % i for i in range(24)]
MANY_UNSIGNED = {"f05", "f17"}


def _many_line(name):
    path = "%s/many/%s" % (DIR, name)
    return "%s: %s\n" % (path, NOT_SIGNED.replace("\\", "") if name in MANY_UNSIGNED else "OK")


MANY_OUT = "".join(_many_line(n) for n in MANY)


def _fix_checksum(rec):
    rec = bytearray(rec)
    length = struct.unpack_from("<H", rec, 4)[0]
    struct.pack_into("<I", rec, 0, sum(rec[4:length]) & 0xFFFFFFFF)
    return bytes(rec)


def _change_signature_char(data, record_from_end):
    """A copy of signed data with one character of a record's signature text
    changed to another character of the encoding."""
    data = bytearray(data)
    at = len(data) - 64 * record_from_end + 40
    data[at] = ord("A") if data[at] != ord("A") else ord("B")
    return bytes(data)


def fixtures(root, runner):
    os.makedirs(os.path.join(root, DIR))
    shutil.copy(os.path.join(runner.devkeys, "dev.key"), os.path.join(root, DIR, "dev.key"))
    shutil.copy(os.path.join(runner.devkeys, "seal-secret.txt"), os.path.join(root, DIR, "seal.txt"))
    seal = ["--seal-secret", DIR + "/seal.txt"]
    _run(runner, root, ["keygen", "--holder", HOLDER_A, "--container", DIR + "/a.key",
                        "--public", DIR + "/a.pub"] + seal)
    _run(runner, root, ["keygen", "--holder", HOLDER_B, "--container", DIR + "/b.key",
                        "--public", DIR + "/b.txt", "--form", "text"] + seal)

    # Contents; each is signed below by the keys its name says.
    for name in ["dev.txt", "a.txt", "ab.txt", "all3.txt", "plain.txt"]:
        _write(root, name, b"content of " + name.encode() + b"\n")
    # CR LF and 0x1A in the content: read as text on Windows, standard input
    # would lose the CR and end at the 0x1A.
    _write(root, "crlf.txt", b"line one\r\nline two\x1a\r\nend")
    _write(root, "empty.bin", b"")
    _write(root, "tree/b.txt", b"tree b\n")
    _write(root, "tree/a.txt", b"tree a\n")
    _write(root, "tree/sub/c.txt", b"tree c\n")
    _write(root, "tree/sub/d.txt", b"tree d, never signed\n")
    _write(root, "tree/zz.txt", b"tree zz\n")
    # What a killed sign-file leaves beside its file: -r must not verify it.
    _write(root, "tree/.zz.txt.cfcrypt-00000000", b"tree zz, half copied")
    _write(root, "many/" + MANY[0], os.urandom(3 << 20))
    for name in MANY[1:]:
        _write(root, "many/" + name, os.urandom(100 + len(name)))

    dev = ["sign-file", "--key", DIR + "/dev.key"]
    _run(runner, root, dev + [DIR + "/" + n for n in ["dev.txt", "all3.txt", "crlf.txt"]] +
         [DIR + "/tree/" + n for n in ["a.txt", "b.txt", "sub/c.txt", "zz.txt"]] +
         [DIR + "/many/" + n for n in MANY if n not in MANY_UNSIGNED])
    _run(runner, root, ["sign-file", "--key", DIR + "/a.key"] +
         [DIR + "/" + n for n in ["a.txt", "ab.txt", "all3.txt"]])
    _run(runner, root, ["sign-file", "--key", DIR + "/b.key", DIR + "/ab.txt", DIR + "/all3.txt"])

    signed = _read(root, "dev.txt")
    tampered = bytearray(signed)
    tampered[3] ^= 0x01
    _write(root, "tampered.txt", bytes(tampered))
    _write(root, "badsig.txt", _change_signature_char(signed, 1))
    _write(root, "hidden.txt", signed + b"\n")
    # B's record is the one nearest the end of ab.txt.
    _write(root, "ab-badb.txt", _change_signature_char(_read(root, "ab.txt"), 1))

    # Damaged public key files.
    pub = _read(root, "a.pub")
    text = _read(root, "b.txt")
    _write(root, "k-trunc.pub", pub[:200])
    _write(root, "k-extra.pub", pub + b"\n")
    bad_sum = bytearray(pub)
    bad_sum[40] ^= 0x01
    _write(root, "k-sum.pub", bytes(bad_sum))
    v2 = bytearray(pub)
    struct.pack_into("<i", v2, 6, 2)
    _write(root, "k-v2.pub", _fix_checksum(v2))
    short_name = bytearray(pub)
    struct.pack_into("<h", short_name, 10, 22)
    _write(root, "k-name.pub", _fix_checksum(short_name))
    _write(root, "k-long.pub", _fix_checksum(pub[:4] + struct.pack("<H", 397) + pub[6:]))
    _write(root, "k-crlf.txt", text.rstrip(b"\n") + b"\r\n")
    _write(root, "k-0002.txt", b"0002" + text[4:])
    _write(root, "k-trunc.txt", text[:-8])
    _write(root, "k-char.txt", text[:30] + b"*" + text[31:])
    _write(root, "k-empty.pub", b"")

    STDIN_CASES["dev"]["stdin"] = signed
    STDIN_CASES["crlf"]["stdin"] = _read(root, "crlf.txt")
    STDIN_CASES["tampered"]["stdin"] = bytes(tampered)
    # 21 records of key A: the one furthest back counts as content.
    a_signed = _read(root, "a.txt")
    crowded = a_signed + a_signed[-64:] * 20
    _write(root, "crowded.txt", crowded)
    STDIN_CASES["crowded"]["stdin"] = crowded
    # Far more records than are read, across many of the blocks that the
    # count of them is read back in.
    thousands = a_signed + a_signed[-64:] * (CROWD - 1)
    _write(root, "thousands.txt", thousands)
    STDIN_CASES["thousands"]["stdin"] = thousands


def V(name):
    return DIR + "/" + name


KEY_A = ["--key", V("a.pub")]
KEY_B = ["--key", V("b.txt")]

CROWDED = (r"FAILED \(no signature record of the built-in key; the file ends with 21 "
           r"signature records, and only the 20 nearest the end are read\)\n")

CROWD = 20001
CROWD_WORDS = (r"FAILED \(no signature record of the built-in key; the file ends with %d "
               r"signature records, and only the 20 nearest the end are read\)\n" % CROWD)

STDIN_CASES = {
    "thousands": dict(name="verify: standard input with thousands of records counts them",
                      args=["verify", "-"], code=1, out=r"\A-: " + CROWD_WORDS),
    "crowded": dict(name="verify: standard input with more records than are read says so",
                    args=["verify", "-"], code=1, out="-: " + CROWDED),
    "dev": dict(name="verify: - reads signed data from standard input", args=["verify", "-"],
                code=0, out_exact="-: OK\n"),
    "crlf": dict(name="verify: standard input is read as bytes (CR LF and 0x1A kept)",
                 args=["verify", "-"], code=0, out_exact="-: OK\n"),
    "tampered": dict(name="verify: a tampered file on standard input fails",
                     args=["verify", "-q", "-"], code=1,
                     out_exact="-: FAILED (bad signature)\n"),
}

CASES = [
    dict(name="verify: help", args=["verify", "--help"], code=0,
         out=r"usage: cfcrypt verify \[--key PUBLIC_KEY\]\.\.\. \[--all\]"),
    dict(name="verify: no FILE", args=["verify"], code=2, err=r"at least one FILE"),
    dict(name="verify: unknown option", args=["verify", "-x", V("dev.txt")], code=2,
         err=r"unknown option -x", out_exact=""),

    # The built-in key (no --key), as CF_CFS checks files.
    dict(name="verify: built-in key, good signature", args=["verify", V("dev.txt")], code=0,
         out_exact=V("dev.txt") + ": OK\n"),
    dict(name="verify: built-in key among other keys' records", args=["verify", V("all3.txt")],
         code=0, out_exact=V("all3.txt") + ": OK\n"),
    dict(name="verify: only another key's record", args=["verify", V("a.txt")], code=1,
         out_exact=V("a.txt") + ": FAILED (no signature record of the built-in key)\n",
         err=r"1 file\(s\) did NOT verify"),
    dict(name="verify: a content byte changed", args=["verify", V("tampered.txt")], code=1,
         out_exact=V("tampered.txt") + ": FAILED (bad signature)\n"),
    dict(name="verify: a signature character changed", args=["verify", V("badsig.txt")], code=1,
         out_exact=V("badsig.txt") + ": FAILED (bad signature)\n"),
    dict(name="verify: a byte after the record hides it", args=["verify", V("hidden.txt")],
         code=1, out=r"hidden\.txt: " + NOT_SIGNED),
    dict(name="verify: unsigned file", args=["verify", V("plain.txt")], code=1,
         out=r"plain\.txt: " + NOT_SIGNED),
    dict(name="verify: empty file", args=["verify", V("empty.bin")], code=1,
         out_exact=V("empty.bin") + ": FAILED (empty file)\n"),
    # The result line on standard output, and the I/O error named with its
    # role on standard error.
    dict(name="verify: missing file is a read error", args=["verify", V("nowhere.txt")], code=2,
         out_exact=V("nowhere.txt") + ": FAILED (no such file)\n",
         err=r"\Acfcrypt: data v/nowhere\.txt: no such file\n.*could not be read"),
    dict(name="verify: a read error wins over a bad signature, every file reported",
         args=["verify", V("tampered.txt"), V("nowhere.txt"), V("dev.txt")], code=2,
         out_exact=V("tampered.txt") + ": FAILED (bad signature)\n" + V("nowhere.txt") +
         ": FAILED (no such file)\n" + V("dev.txt") + ": OK\n"),

    # Folders.
    dict(name="verify: a folder without -r is an error that suggests -r",
         args=["verify", V("tree"), V("dev.txt")], code=2,
         err=r"data v.tree: is a folder \(use -r", out_exact=V("dev.txt") + ": OK\n"),
    dict(name="verify: -r walks a folder in sorted order", args=["verify", "-r", V("tree")],
         code=1,
         out_exact="".join("%s/tree/%s: OK\n" % (DIR, n) for n in ["a.txt", "b.txt", "sub/c.txt"]) +
         "%s/tree/sub/d.txt: %s\n" % (DIR, NOT_SIGNED.replace("\\", "")) +
         "%s/tree/zz.txt: OK\n" % DIR),
    dict(name="verify: -r with a trailing slash, and plain files beside folders",
         args=["verify", "-qr", V("dev.txt"), V("tree/sub/"), V("plain.txt")], code=1,
         out_exact="%s/tree/sub/d.txt: %s\n%s/plain.txt: %s\n" %
         (DIR, NOT_SIGNED.replace("\\", ""), DIR, NOT_SIGNED.replace("\\", ""))),

    # Threads: the output keeps the argument order and the sorted walk order.
    dict(name="verify: -j 8 keeps the sorted order", args=["verify", "-j", "8", "-r", V("many")],
         code=1, out_exact=MANY_OUT, err=r"2 file\(s\) did NOT verify"),
    dict(name="verify: -j1 gives the same", args=["verify", "-j1", "-r", V("many")], code=1,
         out_exact=MANY_OUT),
    # On a terminal: a progress line on standard error, cleared before each
    # result and at the end; the results are the same.
    dict(name="verify: a progress line on a terminal", args=["verify", "-j", "4", "-r", V("many")],
         tty=True, code=1, out_exact=MANY_OUT,
         err=r"\A(\rverify: +\d+% \(\d+ of 24\) *|\r +\r)+cfcrypt: WARNING: 2 file\(s\) did NOT "
             r"verify\n\Z"),
    dict(name="verify: default threads, argument order kept",
         args=["verify", V("many/f23"), V("many/f00"), V("many/f05"), V("dev.txt")], code=1,
         out_exact=V("many/f23") + ": OK\n" + V("many/f00") + ": OK\n" + V("many/f05") + ": " +
         NOT_SIGNED.replace("\\", "") + "\n" + V("dev.txt") + ": OK\n"),
    dict(name="verify: -j 0 refused", args=["verify", "-j", "0", V("dev.txt")], code=2,
         err=r'bad value "0" for -j: a number of threads from 1', out_exact=""),
    dict(name="verify: -j without a number", args=["verify", V("dev.txt"), "-j"], code=2,
         err=r"option -j needs a value: N"),

    # -q: only failures, like sha1sum --quiet.
    dict(name="verify: -q prints only failures",
         args=["verify", "-q", V("dev.txt"), V("plain.txt"), V("all3.txt")], code=1,
         out_exact=V("plain.txt") + ": " + NOT_SIGNED.replace("\\", "") + "\n"),
    dict(name="verify: -q with every file good prints nothing",
         args=["verify", "--quiet", V("dev.txt"), V("all3.txt")], code=0, out_exact=""),

    # Standard input.
    STDIN_CASES["dev"],
    STDIN_CASES["crlf"],
    STDIN_CASES["tampered"],
    STDIN_CASES["crowded"],
    dict(name="verify: a file with more records than are read says so",
         args=["verify", V("crowded.txt")], code=1, out=V("crowded.txt") + ": " + CROWDED),
    STDIN_CASES["thousands"],
    dict(name="verify: a file with thousands of records counts them",
         args=["verify", V("thousands.txt")], code=1,
         out=r"\A" + V("thousands.txt") + ": " + CROWD_WORDS),
    dict(name="verify: - twice refused", args=["verify", "-", "-"], code=2, err=r"only once"),
    # Standard input past the 2 GiB limit: the result line and the JSON give
    # the words standard error gives, the limit's own, not a generic failure.
    dict(name="verify: - of 2 GiB or more is too large, in the result line too",
         args=["verify", "-"], stdin="/dev/zero", native=True, code=2,
         out_exact="-: FAILED (holds more than 2147483647 bytes; file too large (2 GiB or more))\n",
         err=r"\Acfcrypt: data -: holds more than 2147483647 bytes; file too large \(2 GiB or more\)$"),

    # Public keys: any of them.
    dict(name="verify: --key A on A's file", args=["verify"] + KEY_A + [V("a.txt")], code=0,
         out_exact=V("a.txt") + ": OK\n"),
    dict(name="verify: --key takes the place of the built-in key",
         args=["verify"] + KEY_A + [V("dev.txt")], code=1,
         out_exact=V("dev.txt") + ": FAILED (no signature record of public key v/a.pub)\n"),
    dict(name="verify: --key A --key B, any one suffices",
         args=["verify"] + KEY_B + KEY_A + [V("a.txt"), V("ab.txt")], code=0,
         out_exact=V("a.txt") + ": OK\n" + V("ab.txt") + ": OK\n"),
    dict(name="verify: --key A --key B, neither has a record",
         args=["verify"] + KEY_A + KEY_B + [V("dev.txt")], code=1,
         out=r"dev\.txt: FAILED \(no signature record of any of the 2 public keys\)"),
    dict(name="verify: any-key mode, B's record bad and A's good",
         args=["verify"] + KEY_B + KEY_A + [V("ab-badb.txt")], code=0,
         out_exact=V("ab-badb.txt") + ": OK\n"),
    dict(name="verify: --key=FILE, text record with a line break, tag 0002",
         args=["verify", "--key=" + V("k-crlf.txt"), "--key", V("k-0002.txt"), "--all",
               V("ab.txt")], code=0, out_exact=V("ab.txt") + ": OK\n"),

    # Public keys: every one of them.
    dict(name="verify: --all, both signed", args=["verify", "--all"] + KEY_A + KEY_B +
         [V("ab.txt"), V("all3.txt")], code=0,
         out_exact=V("ab.txt") + ": OK\n" + V("all3.txt") + ": OK\n"),
    dict(name="verify: --all names the key without a record",
         args=["verify", "--all"] + KEY_A + KEY_B + [V("a.txt")], code=1,
         out_exact=V("a.txt") + ": FAILED (no signature record of public key v/b.txt)\n"),
    dict(name="verify: --all names the key whose record is bad",
         args=["verify", "--all"] + KEY_A + KEY_B + [V("ab-badb.txt")], code=1,
         out_exact=V("ab-badb.txt") + ": FAILED (bad signature of public key v/b.txt)\n"),
    dict(name="verify: --all without --key", args=["verify", "--all", V("dev.txt")], code=2,
         err=r"--all needs at least one --key"),

    # Faulty public key files: refused, named, before any data is read.
    dict(name="verify: public key file missing",
         args=["verify", "--key", V("nowhere.pub"), V("dev.txt")], code=2,
         err=r"public key v.nowhere\.pub: no such file", out_exact=""),
    dict(name="verify: public key file is a folder",
         args=["verify", "--key", V("tree"), V("dev.txt")], code=2,
         err=r"public key v.tree: is a folder", out_exact=""),
    dict(name="verify: public key file empty",
         args=["verify", "--key", V("k-empty.pub"), V("dev.txt")], code=2,
         err=r"public key v.k-empty\.pub: empty file", out_exact=""),
    dict(name="verify: binary record cut short",
         args=["verify", "--key", V("k-trunc.pub"), V("dev.txt")], code=2,
         err=r"public key v.k-trunc\.pub: truncated: its length field says \d+ bytes, the file "
             r"has 200", out_exact=""),
    dict(name="verify: binary record with a byte after it",
         args=["verify", "--key", V("k-extra.pub"), V("dev.txt")], code=2,
         err=r"k-extra\.pub: 1 byte after the end of the record", out_exact=""),
    dict(name="verify: binary record with a bad checksum",
         args=["verify", "--key", V("k-sum.pub"), V("dev.txt")], code=2,
         err=r"k-sum\.pub: checksum mismatch \(stored 0x[0-9A-F]{8}, the bytes sum to "
             r"0x[0-9A-F]{8}\)", out_exact=""),
    dict(name="verify: record of version 2",
         args=["verify", "--key", V("k-v2.pub"), V("dev.txt")], code=2,
         err=r"k-v2\.pub: version 2; records of version 1 and below are read", out_exact=""),
    dict(name="verify: record with a 22-byte name length",
         args=["verify", "--key", V("k-name.pub"), V("dev.txt")], code=2,
         err=r"k-name\.pub: holder name length 22; a holder name has 23 to 128 bytes"),
    dict(name="verify: record with a length field of 397",
         args=["verify", "--key", V("k-long.pub"), V("dev.txt")], code=2,
         err=r"k-long\.pub: its length field says 397 bytes; a record has 35 to 396"),
    dict(name="verify: text record cut short",
         args=["verify", "--key", V("k-trunc.txt"), V("dev.txt")], code=2,
         err=r"k-trunc\.txt: checksum mismatch .*\n.*k-trunc\.txt: note: shorter than the "
             r"record: its text decodes to \d+ bytes", out_exact=""),
    dict(name="verify: text record with a character outside the encoding",
         args=["verify", "--key", V("k-char.txt"), V("dev.txt")], code=2,
         err=r"k-char\.txt: note: shorter than the record: \"\*\" at offset 30, which is not a "
             r"character of the text encoding, ends the decoding"),
    dict(name="verify: every bad key file is named, a good one beside them does not help",
         args=["verify", "--key", V("k-sum.pub")] + KEY_A + ["--key", V("k-trunc.txt"),
                                                              V("a.txt")], code=2,
         err=r"k-sum\.pub: checksum.*\n.*k-trunc\.txt: checksum", out_exact=""),
]

# A file that cannot be read for want of permission. The fixture copy keeps
# permission bits, and a file nobody may read cannot be copied, so it lives
# beside the fixture folder; root reads everything, so only for other users.
if hasattr(os, "geteuid") and os.geteuid() != 0:
    _fixtures_without_locked = fixtures

    def fixtures(root, runner):  # noqa: F811 (the unreadable file is added)
        _fixtures_without_locked(root, runner)
        locked = os.path.join(os.path.dirname(root), "cliv-locked.txt")
        with open(locked, "wb") as f:
            f.write(_read(root, "dev.txt"))
        os.chmod(locked, 0)
        LOCKED_CASE["args"] = ["verify", locked, V("dev.txt")]

    LOCKED_CASE = dict(name="verify: unreadable file", args=[], code=2,
                       out=r"cliv-locked\.txt: FAILED \(permission denied\)",
                       err=r"could not be read")
    CASES.append(LOCKED_CASE)
