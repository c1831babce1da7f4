"""cfcrypt inspect: key containers (sound, refused, damaged), public key
records in both forms (sound and malformed), signed data (key ids nearest the
end first, records beyond the 20 a verifier reads), and files that are none
of these, with what is wrong in words.

Fixtures live in i/.
"""
import datetime
import os
import re
import shutil
import struct

from fixture import Fixture, run_fixture_command

DIR = "i"
_FILES = Fixture(DIR)
_read, _write = _FILES.read, _FILES.write
_run = run_fixture_command
HOLDER_A = "Inspect test key A, alpha"
HOLDER_B = "Inspect test key B, bravo"
ALPHABET = b"0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz+/"


def I(name):
    return DIR + "/" + name


def _record(key_id, text=ALPHABET[:36]):
    """A signature record by its layout: opening marker, 22-byte key id,
    36-character signature text, closing marker. inspect reads the framing
    and the text, never the signature itself."""
    assert len(key_id) == 22 and len(text) == 36
    return b"\r\n; " + key_id + text + b"\xad\xad"


def fixtures(root, runner):
    os.makedirs(os.path.join(root, DIR))
    shutil.copy(os.path.join(runner.devkeys, "dev.key"), os.path.join(root, DIR, "dev.key"))
    shutil.copy(os.path.join(runner.devkeys, "seal-secret.txt"), os.path.join(root, DIR, "seal.txt"))
    seal = ["--seal-secret", I("seal.txt")]
    _run(runner, root, ["keygen", "--holder", HOLDER_A, "--container", I("a.key"),
                        "--public", I("a.pub")] + seal)
    _run(runner, root, ["keygen", "--holder", HOLDER_B, "--container", I("b.key"),
                        "--public", I("b.txt"), "--form", "text", "--valid-until",
                        "2999-12-31"] + seal)
    _run(runner, root, ["keygen", "--holder", "Inspect test key, expired", "--container",
                        I("old.key"), "--valid-until", "2001-02-03", "--force"] + seal)
    # The end of validity tomorrow lies before the same day of next month.
    tomorrow = (datetime.date.today() + datetime.timedelta(days=1)).isoformat()
    _run(runner, root, ["keygen", "--holder", "Inspect test key, ends soon", "--container",
                        I("soon.key"), "--valid-until", tomorrow, "--force"] + seal)

    key = bytearray(_read(root, "a.key"))
    label = bytearray(key)
    label[3] ^= 0x01  # inside the container label
    _write(root, "label.key", bytes(label))
    sealed = bytearray(key)
    sealed[30] ^= 0x01  # inside the sealed issuer label
    _write(root, "seal.key", bytes(sealed))
    _write(root, "short.key", bytes(key[:300]))

    pub = _read(root, "a.pub")
    bad_sum = bytearray(pub)
    bad_sum[200] ^= 0x01
    _write(root, "sum.pub", bytes(bad_sum))
    _write(root, "trunc.pub", pub[:150])
    v2 = bytearray(pub)
    struct.pack_into("<i", v2, 6, 2)
    length = struct.unpack_from("<H", v2, 4)[0]
    struct.pack_into("<I", v2, 0, sum(v2[4:length]) & 0xFFFFFFFF)
    _write(root, "v2.pub", bytes(v2))
    text = _read(root, "b.txt")  # keygen's text form ends with a line feed
    _write(root, "b-0002.txt", b"0002" + text[4:])
    _write(root, "trunc.txt", text.rstrip(b"\n")[:-20])

    for name in ["s3.txt", "hidden.txt"]:
        _write(root, name, b"signed text\n")
    _run(runner, root, ["sign-file", "--key", I("dev.key"), I("s3.txt"), I("hidden.txt")])
    _run(runner, root, ["sign-file", "--key", I("a.key"), I("s3.txt")])
    _run(runner, root, ["sign-file", "--key", I("b.key"), I("s3.txt")])
    _write(root, "hidden.txt", _read(root, "hidden.txt") + b"\n")

    # 21 records: one more than a verifier reads; the oldest is key "id 21".
    many = b"x" + b"".join(_record(b"key id %02d of many ...." % n) for n in range(21, 0, -1))
    _write(root, "s21.txt", many)
    _write(root, "badtext.txt", b"text" + _record(b"A key, its text is bad", b"#" * 36))
    _write(root, "rec-only", _record(b"A lone record, no data"))
    _write(root, "plain.txt", b"just some text\n")
    _write(root, "empty", b"")

    # The private value must never be printed, in any case of hex digits.
    with open(os.path.join(runner.devkeys, "dev-private.txt")) as f:
        for line in f:
            if line.startswith("private_value"):
                DEV_KEY_CASE["no_out"] = "(?i)" + line.split("=")[1].strip()


# Signed data on standard input with CR LF and 0x1A in its content, which a
# text-mode read on Windows would change.
STDIN_SIGNED = b"a\r\n\x1a" + _record(b"standard input key id.")

DEV_KEY_CASE = dict(
    name="inspect: the development key container",
    args=["inspect", I("dev.key")], code=0,
    out=r"^i.dev\.key: key container \(313 bytes\)\n  holder name: \"[^\"]{23,}\"\n"
        r"  key id: \"[^\"]{22}\"\n  issuer label: \"Quorvalen Lab SK 000\"\n"
        r"  key flags: 0x0000\n  end of validity: none \(valid without end\)\n"
        r"  fingerprint: [0-9A-F]{4}( [0-9A-F]{4}){7}\n  loads today: yes\n$")

CASES = [
    dict(name="inspect: help", args=["inspect", "--help"], code=0, out=r"usage: cfcrypt inspect"),
    dict(name="inspect: no FILE", args=["inspect"], code=2, err=r"inspect takes at least one FILE"),

    # Key containers.
    DEV_KEY_CASE,
    dict(name="inspect: a container with an end of validity",
         args=["inspect", I("b.key")], code=0,
         out=r"holder name: \"Inspect test key B, bravo\"\n(.*\n)*  end of validity: 2999-12-31\n"
             r"(.*\n)*  loads today: yes"),
    dict(name="inspect: an expired container is refused",
         args=["inspect", I("old.key")], code=1,
         out=r"end of validity: 2001-02-03\n(.*\n)*  loads today: no: key expired"),
    dict(name="inspect: a container that ends within a month is refused",
         args=["inspect", I("soon.key")], code=1,
         out=r"loads today: no: key expires within a month"),
    dict(name="inspect: a byte of the sealed issuer label changed",
         args=["inspect", I("seal.key")], code=1,
         out=r"key container \(313 bytes\)\n  issuer label: none \(the issuer seal or check block "
             r"does not check out\)\n  loads today: no: ",
         no_out=r"holder name|Inspect test key"),
    dict(name="inspect: 313 bytes whose container label does not match",
         args=["inspect", I("label.key")], code=1,
         out=r"label\.key: not a key container, public key record or signed data\n  313 bytes, the "
             r"size of a key container, but its unscrambled container label is not \"Private "
             r"Key \(Osvane-512\)\""),
    dict(name="inspect: a container cut short", args=["inspect", I("short.key")], code=1,
         out_exact=I("short.key") + ": damaged key container: 300 bytes; a key container has "
         "313\n"),

    # Public key records.
    dict(name="inspect: a binary record", args=["inspect", I("a.pub")], code=0,
         out=r"\A" + re.escape(I("a.pub") + ": public key record, binary form (229 bytes)\n"
                               "  length field: 229\n  version: 1\n"
                               "  holder name: \"Inspect test key A, alpha\" (25 bytes)\n"
                               "  key id: \"Inspect test key A, al\"\n"
                               "  public numbers: Y0, Y1, Y2 (192 bytes)\n") +
         r"  fingerprint: [0-9A-F ]{39}\n  loads: yes\n\Z"),
    dict(name="inspect: a text record", args=["inspect", I("b.txt")], code=0,
         out=r"^i.b\.txt: public key record, text form \(tag \"0001\", 306 characters\)\n"
             r"  length field: 229\n(.*\n)*  loads: yes\n$"),
    dict(name="inspect: a text record behind 0002 with a line break",
         args=["inspect", I("b-0002.txt")], code=0,
         out=r"text form \(tag \"0002\", 306 characters\)\n(.*\n)*  loads: yes"),
    dict(name="inspect: a record with a bad checksum", args=["inspect", I("sum.pub")], code=1,
         out=r"binary form \(229 bytes\)\n(.*\n)*  loads: no: checksum mismatch"),
    dict(name="inspect: a binary record cut short", args=["inspect", I("trunc.pub")], code=1,
         out=r"binary form \(150 bytes\)\n  length field: 229\n(.*\n)*  loads: no: truncated: "
             r"its length field says 229 bytes, the file has 150"),
    dict(name="inspect: a record of version 2", args=["inspect", I("v2.pub")], code=1,
         out=r"  version: 2\n(.*\n)*  loads: no: version 2"),
    dict(name="inspect: a text record cut short", args=["inspect", I("trunc.txt")], code=1,
         out=r"text form \(tag \"0001\", 286 characters\)\n(.*\n)*  note: shorter than the record: "
             r"its text decodes to 214 bytes and its length field says 229, so the other 15 bytes "
             r"read as zero\n  loads: no: checksum mismatch"),

    # Signed data.
    dict(name="inspect: signed data, key ids nearest the end first",
         args=["inspect", I("s3.txt")], code=0,
         out=r"^i.s3\.txt: signed data \(204 bytes\)\n  content: 12 bytes\n"
             r"  signature records: 3, nearest the end first\n"
             r"    1\. key id \"Inspect test key B, br\"\n"
             r"    2\. key id \"Inspect test key A, al\"\n"
             r"    3\. key id \"[^\"]{22}\" \(the built-in key's\)\n$"),
    dict(name="inspect: records beyond the 20 a verifier reads",
         args=["inspect", I("s21.txt")], code=0,
         out=r"  content: 1 byte \(verifiers read the 20 records nearest the end and take 65 "
             r"bytes as content\)\n  signature records: 21, nearest the end first\n"
             r"    1\. key id \"key id 01 of many \.\.\.\.\"\n(.*\n){19}"
             r"   21\. key id \"key id 21 of many \.\.\.\.\" \(beyond the 20 that verifiers "
             r"read: counts as content\)\n$"),
    dict(name="inspect: a record whose signature text is malformed",
         args=["inspect", I("badtext.txt")], code=1,
         out=r"1\. key id \"A key, its text is bad\" \(signature text malformed"),
    dict(name="inspect: signed data on standard input, read as bytes", args=["inspect", "-"],
         stdin=STDIN_SIGNED, code=0,
         out_exact="-: signed data (68 bytes)\n  content: 4 bytes\n"
         "  signature records: 1, nearest the end first\n"
         "    1. key id \"standard input key id.\"\n"),

    # None of them.
    dict(name="inspect: a byte after the trailer", args=["inspect", I("hidden.txt")], code=1,
         out=r"not a key container, public key record or signed data\n(.*\n)*  a signature "
             r"record ends 1 byte before the end of the file"),
    dict(name="inspect: a record with no content", args=["inspect", I("rec-only")], code=1,
         out=r"one signature record and no content before it"),
    dict(name="inspect: a plain text", args=["inspect", I("plain.txt")], code=1,
         out=r"plain\.txt: not a key container, public key record or signed data\n  no signature "
             r"trailer"),
    dict(name="inspect: an empty file", args=["inspect", I("empty")], code=1,
         out_exact=I("empty") + ": empty file (not a key container, public key record or signed "
         "data)\n"),
    dict(name="inspect: a missing file", args=["inspect", I("nowhere")], code=2,
         err=r"data i.nowhere: no such file", out_exact=""),
    dict(name="inspect: a folder", args=["inspect", DIR], code=2, err=r"data i: is a folder",
         out_exact=""),
]

# inspect reads a large file's first bytes and its trailer, not the whole of
# it: a file larger than a 32-bit program's memory (and than the limit set
# here) is reported in full. The file is sparse and lives beside the fixture
# folder (too large to copy for every case).
_fixtures_without_large = fixtures

# Large files (over 1 MiB), each reported from its first bytes and its end
# exactly as the same bytes are reported when read whole (standard input).
_REC = b"\r\n; " + b"key id of a large file." [:22] + b"B" * 36 + b"\xad\xad"
LARGE_FILES = {
    "large-signed.bin": b"\x01" * (3 << 19) + _REC * 23,
    "large-hidden.bin": b"\x02" * (3 << 19) + _REC + b"\n",
    "large-open.bin": b"\x03" * (3 << 19) + _REC[:-2] + b"zz",
    "large-records.bin": _REC * 20000,
}
LARGE_CASES = []


def _expect_as_whole(root, runner, name, path):
    code, out, _ = runner.run(["inspect", "-"], root, LARGE_FILES[name])
    return code, path + out.decode("latin-1")[1:]


def fixtures(root, runner):  # noqa: F811 (the large files are added)
    _fixtures_without_large(root, runner)
    large = os.path.join(os.path.dirname(root), "clii-1536mib.bin")
    with open(large, "wb") as f:
        f.truncate(1536 << 20)
    LARGE_CASE["args"] = ["inspect", large]
    # Beside the fixture folder too, not copied for every case.
    for case in LARGE_CASES:
        path = os.path.join(os.path.dirname(root), "clii-" + case["file"])
        with open(path, "wb") as f:
            f.write(LARGE_FILES[case["file"]])
        case["args"] = ["inspect", path]
        case["code"], case["out_exact"] = _expect_as_whole(root, runner, case["file"], path)


LARGE_CASE = dict(name="inspect: a file larger than memory, read from its ends", args=[],
                  max_memory=1 << 30, code=1, err=r"\A\Z",
                  out=r"\A\S*clii-1536mib\.bin: not a key container, public key record or "
                      r"signed data\n  no signature trailer")
CASES.append(LARGE_CASE)
for _name in LARGE_FILES:
    LARGE_CASES.append(dict(name="inspect: a large file reads as when read whole: " + _name,
                            file=_name, args=[], max_memory=1 << 30))
CASES.extend(LARGE_CASES)

# Standard input beyond what is held whole: reported as the same bytes in a
# file are, in bounded memory.
STREAMED = {
    "signed": b"\x01" * (40 << 20) + _REC * 23,  # more than the memory its case may use
    "hidden": b"\x02" * (9 << 20) + _REC + b"\n",
    "open": b"\x04" * (9 << 20) + _REC[:-2] + b"zz",
}
STREAMED_CASES = [dict(name="inspect -: large standard input streamed: " + _name, args=["inspect", "-"],
                       stream=_name, max_memory=64 << 20) for _name in STREAMED]
CASES.extend(STREAMED_CASES)
_fixtures_without_streamed = fixtures


def fixtures(root, runner):  # noqa: F811 (the streamed inputs are added)
    _fixtures_without_streamed(root, runner)
    for case in STREAMED_CASES:
        data = STREAMED[case.pop("stream")]
        path = os.path.join(os.path.dirname(root), "clii-streamed.bin")
        with open(path, "wb") as f:
            f.write(data)
        code, out, _ = runner.run(["inspect", path], root)
        case["stdin"] = data
        case["code"], case["out_exact"] = code, "-" + out.decode("latin-1")[len(path):]

# A file nobody may read lives beside the fixture folder (the fixture copy
# could not read it); root reads everything, so only for other users.
if hasattr(os, "geteuid") and os.geteuid() != 0:
    _fixtures_without_locked = fixtures

    def fixtures(root, runner):  # noqa: F811 (the unreadable file is added)
        _fixtures_without_locked(root, runner)
        locked = os.path.join(os.path.dirname(root), "clii-locked.key")
        shutil.copy(os.path.join(root, DIR, "a.key"), locked)
        os.chmod(locked, 0)
        LOCKED_CASE["args"] = ["inspect", locked]

    LOCKED_CASE = dict(name="inspect: unreadable file", args=[], code=2,
                       err=r"data .*clii-locked\.key: permission denied", out_exact="")
    CASES.append(LOCKED_CASE)
