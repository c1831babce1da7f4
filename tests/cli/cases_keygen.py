"""cfcrypt keygen: key pairs in binary and text form, end of validity,
outputs that exist or clash, seal secret files that are missing or wrong,
missing and bad arguments, and the development key from its private file.

Fixtures live in kg/. The records keygen writes are checked here against the
record layout (checksum, length, version, name) and, decoded from the text
form by a decoder of this file's own, byte for byte against the binary form;
whether a new key pair works is shown by signing a file with the container
and verifying it with the record, through the cfcrypt under test.
"""
import datetime
import os
import shutil
import struct

DIR = "kg"
HOLDER = "Keygen test key, holder one"
SEAL = ["--seal-secret", DIR + "/seal.txt"]
ALPHABET = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz+/"

_runner = None  # set by fixtures(); the checks after a case call cfcrypt too


def K(name):
    return DIR + "/" + name


def decode_text_form(chars):
    """The 64-character encoding read back: 6 bits a character, least
    significant bits first, leftover bits dropped."""
    acc = bits = 0
    out = bytearray()
    for c in chars:
        acc |= ALPHABET.index(c) << bits
        bits += 6
        if bits >= 8:
            out.append(acc & 0xFF)
            acc >>= 8
            bits -= 8
    return bytes(out)


def record_problems(rec, holder):
    """Faults of a binary public key record with three 64-byte numbers."""
    if len(rec) < 12:
        return ["record of %d bytes" % len(rec)]
    checksum, length, version, name_length = struct.unpack_from("<IHih", rec, 0)
    problems = []
    if length != len(rec) or length != 12 + len(holder) + 3 * 64:
        problems.append("length field %d for %d bytes" % (length, len(rec)))
    if checksum != sum(rec[4:]) & 0xFFFFFFFF:
        problems.append("checksum %08X is not the byte sum" % checksum)
    if version != 1:
        problems.append("version %d" % version)
    if name_length != len(holder) or rec[12:12 + name_length] != holder.encode():
        problems.append("holder name %r" % rec[12:12 + max(name_length, 0)])
    return problems


def _read(case_dir, name):
    with open(os.path.join(case_dir, *name.split("/")), "rb") as f:
        return f.read()


def _exists(case_dir, name):
    return os.path.exists(os.path.join(case_dir, *name.split("/")))


def _signs_and_verifies(case_dir, key, public):
    """Signs a fresh file with the container; the record must verify it."""
    doc = K("roundtrip-%s.txt" % os.path.basename(key))
    with open(os.path.join(case_dir, *doc.split("/")), "wb") as f:
        f.write(b"signed by a new key\n")
    problems = []
    code, _, err = _runner.run(["sign-file", "--key", key, doc], case_dir)
    if code != 0:
        return ["sign-file with %s gave %d: %s" % (key, code, err.decode(errors="replace"))]
    args = ["verify"] + (["--key", public] if public else []) + [doc]
    code, out, _ = _runner.run(args, case_dir)
    if code != 0:
        problems.append("verify %s gave %d: %s" % (public, code, out.decode(errors="replace")))
    return problems


def binary_pair(case_dir):
    if len(_read(case_dir, K("n.key"))) != 313:
        return ["container is not 313 bytes"]
    return record_problems(_read(case_dir, K("n.pub")), HOLDER) + \
        _signs_and_verifies(case_dir, K("n.key"), K("n.pub"))


def text_pair(case_dir):
    text = _read(case_dir, K("t.txt")).decode("ascii", "replace")
    if not text.startswith("0001") or not text.endswith("\n") or text[:-1] != text.strip():
        return ["text form %r does not start with 0001 or end with one line feed" % text[:8]]
    text = text[:-1]
    rec = decode_text_form(text[4:])
    problems = record_problems(rec, HOLDER)
    if len(text) - 4 != 4 * (len(rec) // 3) + [0, 2, 3][len(rec) % 3]:
        problems.append("%d characters for %d bytes" % (len(text) - 4, len(rec)))
    return problems + _signs_and_verifies(case_dir, K("t.key"), K("t.txt"))


def untouched(*names):
    """The named fixture files keep their bytes; other named files are not
    made (names ending in '?')."""
    def check(case_dir):
        problems = []
        for n in names:
            if n.endswith("?"):
                if _exists(case_dir, n[:-1]):
                    problems.append("%s was written" % n[:-1])
            elif _read(case_dir, n) != ORIGINAL[n]:
                problems.append("%s was changed" % n)
        return problems
    return check


def sign_refusal(key, words):
    """The container was made, and the loader refuses it for these words."""
    def check(case_dir):
        code, _, err = _runner.run(["sign", "--key", key, "--default-text"], case_dir)
        err = err.decode(errors="replace")
        if code != 2 or words not in err:
            return ["sign with %s gave %d, %r; wanted %r" % (key, code, err, words)]
        return []
    return check


ORIGINAL = {}
KEY_ID_WARNING = (r"cfcrypt: warning: the key id of this key's signature records is the holder "
                  r"name's first 22 bytes, \"Keygen test key, holde\"; keys that share them "
                  r"replace each other's records\n")
SOON = datetime.date.today() + datetime.timedelta(days=10)


def fixtures(root, runner):
    global _runner
    _runner = runner
    os.makedirs(os.path.join(root, DIR, "folder"))
    for source, name in [("seal-secret.txt", "seal.txt"), ("dev-private.txt", "dev.txt")]:
        shutil.copy(os.path.join(runner.devkeys, source), os.path.join(root, DIR, name))
    # The development seal where the repository keeps it, under the working
    # folder: keygen must not pick it up unasked.
    os.makedirs(os.path.join(root, "devkeys"), exist_ok=True)
    shutil.copy(os.path.join(runner.devkeys, "seal-secret.txt"),
                os.path.join(root, "devkeys", "seal-secret.txt"))

    with open(os.path.join(runner.devkeys, "seal-secret.txt")) as f:
        lines = f.read().splitlines()
    entries = dict(l.split("=", 1) for l in lines if "=" in l and not l.lstrip().startswith("#"))
    entries = {k.strip(): v.strip() for k, v in entries.items()}
    p = int(entries["seal_p"], 16)
    files = {
        "exists.key": b"an old container\n",
        "exists.pub": b"an old record\n",
        "bad-lines.txt": b"seal_p: 1234\n",
        # Another modulus: p + 6 keeps p = 2 mod 3, so only the product is wrong.
        "bad-factor.txt": ("seal_p = %X\nseal_q = %s\n" % (p + 6, entries["seal_q"])).encode(),
        "no-q.txt": ("seal_p = %s\n" % entries["seal_p"]).encode(),
        "bad-private.txt": b"private_value = 85A7\nholder_name = cfcrypt development 2026\n",
    }
    for name, data in files.items():
        with open(os.path.join(root, DIR, name), "wb") as f:
            f.write(data)
        ORIGINAL[K(name)] = data


def keygen(*args):
    return ["keygen", "--holder", HOLDER] + list(args)


def holder_case(length, code):
    name = ("Holder of %d bytes " % length).ljust(length, "x")
    case = dict(name="keygen: a holder name of %d bytes" % length,
                args=["keygen", "--holder", name, "--container", K("h.key")] + SEAL, code=code)
    if code == 0:
        case["out"] = r'holder "%s"' % name
    else:
        case["err"] = r"holder name must have 23 to 128 bytes \(it has %d\)" % length
        case["after"] = untouched(K("h.key?"))
    return case


CASES = [
    dict(name="keygen: help states the options and the exit codes", args=["keygen", "--help"],
         code=0, out=r"--valid-until[\s\S]*Exit status[^:]*: 0 success, 1 a signature\s+or check "
         r"that failed[\s\S]*2 usage, input or I/O error"),

    # Key pairs.
    dict(name="keygen: binary record; the pair signs and verifies",
         args=keygen("--container", K("n.key"), "--public", K("n.pub")) + SEAL, code=0,
         out=r'\Akey container %s: holder "%s", valid without end\n'
         r'public key record %s: binary form\nfingerprint: [0-9A-F]{4}( [0-9A-F]{4}){7}\n\Z' %
         (K("n.key"), HOLDER, K("n.pub")), err=r"\A%s\Z" % KEY_ID_WARNING, after=binary_pair),
    dict(name="keygen: text record is the binary one encoded behind 0001; it verifies",
         args=keygen("--container", K("t.key"), "--public", K("t.txt"), "--form", "text") + SEAL,
         code=0, out=r"public key record kg/t\.txt: text form\nfingerprint: .*\n\Z", after=text_pair),
    # A seal is named, never found: the fixture folder holds devkeys/seal-secret.txt,
    # which keygen leaves alone.
    dict(name="keygen: no seal named, none taken from devkeys/ in the current folder",
         args=keygen("--container", K("d.key"), "--public", K("d.pub")), code=2,
         err=r"\Acfcrypt: --seal-secret FILE is required \(or the environment variable "
             r"CFCRYPT_SEAL_SECRET\)", after=untouched(K("d.key?"), K("d.pub?"))),
    dict(name="keygen: the seal named by CFCRYPT_SEAL_SECRET",
         args=keygen("--container", K("d.key"), "--public", K("d.pub")),
         env={"CFCRYPT_SEAL_SECRET": K("seal.txt")}, code=0, err=r"\A%s\Z" % KEY_ID_WARNING,
         after=lambda d: _signs_and_verifies(d, K("d.key"), K("d.pub"))),
    dict(name="keygen: --seal-secret wins over CFCRYPT_SEAL_SECRET",
         args=keygen("--container", K("d.key")) + SEAL,
         env={"CFCRYPT_SEAL_SECRET": K("nowhere.txt")}, code=0),
    dict(name="keygen: a CFCRYPT_SEAL_SECRET that names no file",
         args=keygen("--container", K("d.key")), env={"CFCRYPT_SEAL_SECRET": K("nowhere.txt")},
         code=2, err=r"seal secret kg/nowhere\.txt: .*\(named by CFCRYPT_SEAL_SECRET\)",
         after=untouched(K("d.key?"))),
    dict(name="keygen: the development key from its private file passes the built-in key",
         args=["keygen", "--private", K("dev.txt"), "--container", K("dev.key")] + SEAL, code=0,
         out=r'holder "cfcrypt development 2026"',
         after=lambda d: _signs_and_verifies(d, K("dev.key"), None)),
    dict(name="keygen: a private file with a short private_value is refused",
         args=["keygen", "--private", K("bad-private.txt"), "--container", K("p.key")] + SEAL,
         code=2, err=r"private key kg/bad-private\.txt: private_value is not 36 hexadecimal",
         after=untouched(K("p.key?"))),

    # End of validity.
    dict(name="keygen: end of validity far ahead; the container signs",
         args=keygen("--container", K("v.key"), "--public", K("v.pub"), "--valid-until",
                     "2099-12-31") + SEAL, code=0, out=r"valid until 2099-12-31\n",
         err=r"\A%s\Z" % KEY_ID_WARNING,
         after=lambda d: _signs_and_verifies(d, K("v.key"), K("v.pub"))),
    # A key that cannot sign is refused, before anything is made; --force
    # makes it (for tests of refusals) with a warning.
    dict(name="keygen: a past end of validity is refused",
         args=keygen("--container", K("old.key"), "--public", K("old.pub"), "--valid-until",
                     "2020-01-01") + SEAL, code=2, out_exact="",
         err=r"\Acfcrypt: the end of validity lies before today; .*--force",
         after=untouched(K("old.key?"), K("old.pub?"))),
    dict(name="keygen: an end of validity within a month is refused",
         args=keygen("--container", K("soon.key"), "--valid-until", SOON.isoformat()) + SEAL,
         code=2, err=r"the end of validity lies before the same day of next month",
         after=untouched(K("soon.key?"))),
    dict(name="keygen --force: a past end of validity warns; the container is refused as expired",
         args=keygen("--container", K("old.key"), "--valid-until", "2020-01-01", "--force") + SEAL,
         code=0, err=r"warning: the end of validity lies before today",
         after=sign_refusal(K("old.key"), "refused: expired: its end of validity, 2020-01-01, "
                            "lies before today")),
    dict(name="keygen --force: an end of validity within a month warns; the container is refused",
         args=keygen("--container", K("soon.key"), "--valid-until", SOON.isoformat(),
                     "--force") + SEAL,
         code=0, err=r"warning: the end of validity lies before the same day of next month",
         after=sign_refusal(K("soon.key"), "its end of validity, %s, lies before the same day "
                            "of next month" % SOON.isoformat())),
    dict(name="keygen: 29 February of a leap year is a date",
         args=keygen("--container", K("leap.key"), "--valid-until", "2096-02-29") + SEAL, code=0,
         out=r"valid until 2096-02-29"),

    # Outputs.
    dict(name="keygen: refuses to overwrite a container; nothing is written",
         args=keygen("--container", K("exists.key"), "--public", K("new.pub")) + SEAL, code=2,
         err=r"key kg/exists\.key: exists already \(use --force", out_exact="",
         after=untouched(K("exists.key"), K("new.pub?"))),
    dict(name="keygen: refuses to overwrite a record before the container is made",
         args=keygen("--container", K("new.key"), "--public", K("exists.pub")) + SEAL, code=2,
         err=r"public key kg/exists\.pub: exists already", out_exact="",
         after=untouched(K("exists.pub"), K("new.key?"))),
    dict(name="keygen: --force overwrites both",
         args=keygen("--container", K("exists.key"), "--public", K("exists.pub"), "--force") + SEAL,
         code=0, after=lambda d: record_problems(_read(d, K("exists.pub")), HOLDER) +
         ([] if len(_read(d, K("exists.key"))) == 313 else ["container not replaced"])),
    dict(name="keygen: one file named for both outputs",
         args=keygen("--container", K("same"), "--public", "./" + K("same")) + SEAL, code=2,
         err=r"is named as the public key record too", after=untouched(K("same?"))),
    dict(name="keygen: a folder as the container",
         args=keygen("--container", K("folder"), "--force") + SEAL, code=2,
         err=r"key kg/folder: is a folder"),
    dict(name="keygen: a record that cannot be written takes the new container with it",
         args=keygen("--container", K("c.key"), "--public", K("nowhere/c.pub")) + SEAL, code=2,
         err=r"public key kg/nowhere/c\.pub: cannot be created: its folder does not exist\n"
         r"cfcrypt: key kg/c\.key: removed again", out_exact="", after=untouched(K("c.key?"))),

    # Seal secrets.
    dict(name="keygen: a missing seal secret file",
         args=keygen("--container", K("s.key"), "--seal-secret", K("nowhere.txt")), code=2,
         err=r"\Acfcrypt: seal secret kg/nowhere\.txt: cannot be opened: no such file\n\Z",
         after=untouched(K("s.key?"))),
    dict(name="keygen: a folder as the seal secret",
         args=keygen("--container", K("s.key"), "--seal-secret", K("folder")), code=2,
         err=r"seal secret kg/folder: is a folder", after=untouched(K("s.key?"))),
    dict(name="keygen: a seal secret that is not name = value lines",
         args=keygen("--container", K("s.key"), "--seal-secret", K("bad-lines.txt")), code=2,
         err=r"seal secret kg/bad-lines\.txt: line 1: not a `name = value` line",
         after=untouched(K("s.key?"))),
    dict(name="keygen: seal factors of another modulus",
         args=keygen("--container", K("s.key"), "--seal-secret", K("bad-factor.txt")), code=2,
         err=r"seal secret kg/bad-factor\.txt: seal_p \* seal_q is not the seal modulus",
         after=untouched(K("s.key?"))),
    dict(name="keygen: a seal secret without seal_q",
         args=keygen("--container", K("s.key"), "--seal-secret", K("no-q.txt")), code=2,
         err=r"seal secret kg/no-q\.txt: no seal_q line", after=untouched(K("s.key?"))),

    # Holder names: 23 to 128 bytes.
    holder_case(22, 2),
    holder_case(23, 0),
    holder_case(128, 0),
    holder_case(129, 2),

    # Arguments.
    dict(name="keygen: no --container", args=keygen() + SEAL, code=2,
         err=r"--container FILE is required"),
    dict(name="keygen: no --holder", args=["keygen", "--container", K("a.key")] + SEAL, code=2,
         err=r"--holder NAME is required", after=untouched(K("a.key?"))),
    dict(name="keygen: an option without its value", args=["keygen", "--holder"], code=2,
         err=r"option --holder needs a value: NAME"),
    dict(name="keygen: an unknown option", args=keygen("--container", K("a.key"), "--bogus"),
         code=2, err=r"unknown option --bogus \(see cfcrypt keygen --help\)"),
    dict(name="keygen: --form is binary or text",
         args=keygen("--container", K("a.key"), "--form=pem") + SEAL, code=2,
         err=r'bad value "pem" for --form: binary or text'),
    dict(name="keygen: --valid-until must be a calendar day",
         args=keygen("--container", K("a.key"), "--valid-until", "2097-02-29") + SEAL, code=2,
         err=r'bad value "2097-02-29" for --valid-until: a calendar date YYYY-MM-DD, or none',
         after=untouched(K("a.key?"))),
]
