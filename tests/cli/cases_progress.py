"""Progress lines on one large file: verify, strip and sign-file show how
far they have read on a terminal (standard error), drawn over itself and
cleared before anything else is printed; never in a pipe.

The file is sparse, 64 MiB of zero bytes and one record-shaped block of no
key, beside the fixture folder (too large to copy for every case).
"""
import os

DIR = "pg"
REC = b"\r\n; " + b"K" * 22 + b"B" * 36 + b"\xad\xad"


def _line(command):
    return (r"(\r" + command + r" \S*clipg-64mib\.bin: +\d+% \(\d+(\.\d)? [KMG]?i?B of "
            r"64\.0 MiB\) *)+\r +\r")


VERIFY = dict(name="verify: one large file shows a progress line on a terminal", args=[],
              tty=True, code=1, out=r"clipg-64mib\.bin: FAILED \(no signature record of the "
              r"built-in key\)\n\Z",
              err=r"\A" + _line("verify") + r"cfcrypt: WARNING: 1 file\(s\) did NOT verify\n\Z")
STRIP = dict(name="strip -o: a large file shows a progress line on a terminal", args=[],
             tty=True, code=0, out_exact="", err=r"\A" + _line("strip") + r"\Z")
SIGN = dict(name="sign-file -o: a large file shows a progress line on a terminal", args=[],
            tty=True, code=0, out=r"\Apg/signed\.bin: signed\n\Z",
            err=r"\A" + _line("sign-file") + r"\Z")
PIPE = dict(name="verify: no progress line in a pipe", args=[], code=1, err=r"\Acfcrypt: WARN")


def fixtures(root, runner):
    os.makedirs(os.path.join(root, DIR))
    big = os.path.join(os.path.dirname(root), "clipg-64mib.bin")
    with open(big, "wb") as f:
        f.truncate(64 << 20)
        f.seek(64 << 20)
        f.write(REC)
    key = os.path.join(runner.devkeys, "dev.key")
    VERIFY["args"] = ["verify", big]
    PIPE["args"] = ["verify", big]
    STRIP["args"] = ["strip", "-o", DIR + "/out.bin", big]
    SIGN["args"] = ["sign-file", "--key", key, "--force", "-o", DIR + "/signed.bin", big]


CASES = [VERIFY, STRIP, SIGN, PIPE]
