#!/usr/bin/env python3
"""Calling cfcrypt from Python with ctypes.

    python3 cfcrypt_ctypes.py LIBRARY CONTAINER FILE

LIBRARY is libcfcrypt.so (or cfcrypt.dll from a 32-bit Python on Windows).
Prints the digest of a text, signs it with the key container, and checks
that FILE carries a valid signature of the library's built-in key. Exit
status: 0 when the file checks out, 1 when it does not, 2 on errors.
"""
import ctypes
import sys


class CfCrypt:
    """The four exports, with argument and result types spelled out."""

    def __init__(self, path):
        self.lib = ctypes.CDLL(path)  # cdecl, also for the 32-bit DLL
        self.lib.CF_HB.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_char_p]
        self.lib.CF_PTOP1.argtypes = [ctypes.c_char_p, ctypes.c_char_p]
        self.lib.CF_PTOP.argtypes = [ctypes.c_char_p, ctypes.c_char_p,
                                     ctypes.POINTER(ctypes.c_char_p)]
        self.lib.CF_CFS.argtypes = [ctypes.c_char_p]
        for name in ("CF_HB", "CF_PTOP1", "CF_PTOP", "CF_CFS"):
            getattr(self.lib, name).restype = ctypes.c_int

    def digest(self, data: bytes) -> str:
        out = ctypes.create_string_buffer(65)
        if not self.lib.CF_HB(data, len(data), out):
            raise ValueError("CF_HB refused the data")
        return out.value.decode("ascii")

    def digest_text(self, text: bytes) -> str:
        out = ctypes.create_string_buffer(65)
        if not self.lib.CF_PTOP1(text, out):
            raise ValueError("CF_PTOP1 failed")
        return out.value.decode("ascii")

    def sign_text(self, container: bytes, text: bytes) -> bytes:
        if len(container) != 313:
            raise ValueError("a key container is 313 bytes")
        buf = ctypes.create_string_buffer(61)
        ptr = ctypes.c_char_p(ctypes.addressof(buf))
        if not self.lib.CF_PTOP(container, text, ctypes.byref(ptr)):
            raise ValueError("CF_PTOP refused the key container")
        return buf.value  # 60 bytes: key id, signature text, 0xAD 0xAD

    def check_file(self, path: str) -> bool:
        return self.lib.CF_CFS(path.encode()) == 1


def main(argv):
    if len(argv) != 4:
        print(__doc__.strip().splitlines()[2].strip(), file=sys.stderr)
        return 2
    lib = CfCrypt(argv[1])
    text = b"Hello from a host program"
    print("digest:   ", lib.digest_text(text))
    assert lib.digest(text) == lib.digest_text(text)
    with open(argv[2], "rb") as f:
        container = f.read()
    try:
        signature = lib.sign_text(container, text)
    except ValueError as e:
        print(e, file=sys.stderr)
        return 2
    print("signature:", signature[:58].decode("ascii") + "\\xAD\\xAD",
          "(%d bytes)" % len(signature))
    ok = lib.check_file(argv[3])
    print("%s: %s" % (argv[3], "OK" if ok else "FAILED"))
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
