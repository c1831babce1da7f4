#!/usr/bin/env python3
"""A model of CF_PTOP in plain Python, for the pinned signature texts.

Everything here is written from the definitions, with Python integers, and
shares no code with the library: SHA-0 with little-endian output words and
its seeded form, the container's unscrambling, seal (a cube in Montgomery
form modulo the seal modulus) and stream cipher, the minimal standard
generator and the block generator of the nonce pool, the nonce (two seeded
digests of the counter, 320 bits, reduced modulo Q - 1, plus one), g^k mod P,
the challenge digest, the response (one Montgomery product modulo Q, then the
addition of k with the subtraction until a borrow) and the signature text.
The group and the fixed bytes come from params/public.txt.

    ptop_model.py            rewrite the signature lines of
                             tests/vectors/sign_text.txt
    ptop_model.py --check    exit 1 if any of them differs from the model
"""
import os
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.join(HERE, "..", "..")
sys.path.insert(0, os.path.join(HERE, "..", "support"))
import vectors  # noqa: E402

VECTORS = "sign_text.txt"
MASK32 = 0xFFFFFFFF


def read_params(path=os.path.join(ROOT, "params", "public.txt")):
    values = {}
    with open(path) as f:
        for line in f:
            line = line.split("#", 1)[0].strip()
            if line:
                name, value = (part.strip() for part in line.split("=", 1))
                values[name] = value
    return values


PARAMS = read_params()
P = int(PARAMS["group_p"], 16)
Q = int(PARAMS["group_q"], 16)
G = int(PARAMS["group_g"], 16)
SEAL = int(PARAMS["seal_modulus"], 16)
SCRAMBLE = int(PARAMS["scramble_byte"], 16)
NONCE_SEED = bytes.fromhex(PARAMS["nonce_seed"])
DEFAULT_TEXT = b"]~-~["


def le(data):
    return int.from_bytes(data, "little")


def to_le(value, size):
    return value.to_bytes(size, "little")


# ---- SHA-0 -------------------------------------------------------------------

SHA_INIT = bytes.fromhex("0123456789ABCDEFFEDCBA9876543210F0E1D2C3")  # memory image


def rotl(x, n):
    return ((x << n) | (x >> (32 - n))) & MASK32


def sha0_compress(h, block):
    w = [int.from_bytes(block[4 * i:4 * i + 4], "big") for i in range(16)]
    for t in range(16, 80):
        w.append(w[t - 3] ^ w[t - 8] ^ w[t - 14] ^ w[t - 16])  # no rotation: SHA-0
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
        a, b, c, d, e = (rotl(a, 5) + (f & MASK32) + e + k + w[t]) & MASK32, a, rotl(b, 30), c, d
    return [(x + y) & MASK32 for x, y in zip(h, (a, b, c, d, e))]


def sha0(data, chaining=SHA_INIT):
    """(digest, chaining value after the final step): the 20-byte digest with
    each word least significant byte first, and the 20-byte image of the
    state as the final step leaves it (each word its former top byte)."""
    h = [le(chaining[4 * i:4 * i + 4]) for i in range(5)]
    padded = data + b"\x80" + b"\0" * ((55 - len(data)) % 64) + (8 * len(data)).to_bytes(8, "big")
    for at in range(0, len(padded), 64):
        h = sha0_compress(h, padded[at:at + 64])
    digest = b"".join(to_le(x, 4) for x in h)
    after = b"".join(to_le(x >> 24, 4) for x in h)
    return digest, after


# ---- Montgomery products -----------------------------------------------------

def mont_mul(a, b, m, bits):
    """(a*b + u*m) / R with u = -a*b*m^-1 mod R, less m once if that reaches R."""
    r = 1 << bits
    u = (-a * b * pow(m, -1, r)) % r
    t = (a * b + u * m) >> bits
    return t - m if t >= r else t


def seal_cube(data):
    x = le(data)
    y = mont_mul(mont_mul(x, x, SEAL, 160), x, SEAL, 160)
    return to_le(y, 20)


# ---- The container -------------------------------------------------------------

def container_keystream(key, count):
    k = list(key)
    n = len(k)
    acc, d, out = 0, 0, []
    for _ in range(count):
        for _ in range(8):
            for _ in range(5):
                acc = (acc + k[d]) & MASK32
                for step in (1, 3, 4):
                    k[d] = (k[d] + k[(d + step) % n]) & 0xFF
                d = (d + 1) % n
            acc = (acc << 1) & MASK32
        out.append(acc & 0xFF)
        acc >>= 8
    return bytes(out)


class Generator:
    """The minimal standard generator and its reseed counter."""

    def __init__(self, seed, counter, clock):
        self.seed, self.counter, self.clock = seed, counter, clock

    def reseed(self):
        self.seed = (self.clock ^ self.counter) & MASK32
        self.counter = (self.counter + 1) & 0xFFFF

    def step(self):
        s = self.seed
        lo = 16807 * (s & 0xFFFF)
        hi = 16807 * (s >> 16)
        lo = (lo + ((hi & 0x7FFF) << 16)) & MASK32
        if lo > 0x7FFFFFFF:
            lo = (lo & 0x7FFFFFFF) + 1
        lo = (lo + (hi >> 15)) & MASK32
        if lo > 0x7FFFFFFF:
            lo = (lo & 0x7FFFFFFF) + 1
        self.seed = lo
        return lo

    def draw(self, bound):
        return self.step() % bound


class BlockGen:
    MOD = 65257

    def __init__(self, material):
        self.p = []
        for i in range(31):
            w = material[2 * i] | (material[2 * i + 1] << 8)
            self.p.append(w - self.MOD if w >= self.MOD else w)
        self.carry = self.sum = self.chain = 0
        for _ in range(5):
            self.step()

    def step(self):
        """31 bytes in the order of production (position 30 first)."""
        p, out = self.p, []
        for k in range(30, -1, -1):
            h = self.chain
            self.chain = (p[(k - 20) % 31] + ((h >> 1) | ((h << 15) & 0xFFFF))) & 0xFFFF
            self.sum = (self.sum + p[k]) & 0xFFFF
            diff = p[k] - p[(k - 10) % 31]
            p[k] = diff if diff >= 0 else (diff + 65536 - 279) & 0xFFFF
            mix = self.chain ^ self.sum
            out.append((self.carry + (mix & 0xFF)) & 0xFF)
            self.carry = mix >> 8
        return out


def randomize_pool(buffer, gen):
    buf = bytearray(buffer)
    extra = (buf[62] ^ buf[63]) & 15
    gen.reseed()
    for i in range(62):
        buf[i] ^= gen.draw(256)
    blocks = BlockGen(buf[:62])
    for _ in range(extra):
        blocks.step()
    gen.reseed()
    out = bytearray()
    while len(out) < len(buf):
        for byte in blocks.step()[:len(buf) - len(out)]:
            out.append(byte ^ gen.draw(256))
    return bytes(out)


def load_key(blob, gen, fresh):
    c = bytes(b ^ SCRAMBLE for b in blob)
    assert c[:25] == b"Private Key (Osvane-512)\0"
    label = bytearray(seal_cube(c[25:45]))
    for i in (17, 18, 19):
        label[i] = 0x30 + (label[i] & 0x0F)
    plain = bytes(a ^ b for a, b in zip(c[65:], container_keystream(label, 248)))
    field = lambda at, size: plain[at - 65:at - 65 + size]  # noqa: E731
    length = field(66, 1)[0]
    assert length <= 32 and field(67, 2)[0] & 3 == 0 and field(229, 2) == b"\0\0"
    private = field(197, length) + b"\0" * (32 - length)
    counter = randomize_pool(field(231, 64), gen)
    counter = bytes(a ^ b for a, b in zip(counter, fresh))
    return bytes(label), field(69, 128), private[:18], counter


# ---- One signature -----------------------------------------------------------

ALPHABET = b"0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz+/"


def encode(data):
    bits, count, out = le(data), 8 * len(data), bytearray()
    while count > 0:
        out.append(ALPHABET[bits & 63])
        bits >>= 6
        count -= 6
    return bytes(out)


def nonce(seed, counter):
    wide = b"".join(sha0(counter[:18] + bytes([i]), seed)[0] for i in (0, 1))
    return le(wide) % (Q - 1) + 1


def respond(x, k, e):
    r = 1 << 144
    t = mont_mul(e, x, Q, 144) + k
    return t if t < r else r - Q + (t - r) % Q


def sign_text(blob, text, gen, fresh):
    label, holder, x, counter = load_key(blob, gen, fresh)
    content = text if text else DEFAULT_TEXT
    _, after = sha0(content)
    k = nonce(NONCE_SEED, counter)
    r = pow(G, k, P)
    e = sha0(label + holder + to_le(r, 64), after)[0][:9]
    s = respond(le(x), k, le(e))
    detached = holder[:22] + encode(to_le(s, 18) + e) + b"\xad\xad"
    return detached.split(b"\0", 1)[0]


def main():
    check = sys.argv[1:] == ["--check"]
    if sys.argv[1:] not in ([], ["--check"]):
        sys.exit(__doc__)
    records = vectors.load_vectors(VECTORS)
    blob = records[0].bytes("container")
    made = []
    for rec in records[1:]:
        gen = Generator(rec.int("seed"), rec.int("counter"), rec.int("clock"))
        made.append(sign_text(blob, rec.bytes("text"), gen, rec.bytes("fresh")).hex().upper())
    path = os.path.join(vectors.VECTOR_DIR, VECTORS)
    with open(path, "rb") as f:
        lines = f.read().decode("latin-1").split("\n")
    at = [i for i, line in enumerate(lines) if line.startswith("signature = ")]
    if len(at) != len(made):
        sys.exit("%s: %d signature lines for %d records" % (path, len(at), len(made)))
    wrong = [i for i, sig in zip(at, made) if lines[i] != "signature = " + sig]
    if check:
        for i in wrong:
            print("%s:%d: the model signs differently" % (path, i + 1))
        print("%d of %d signature texts agree with the model" % (len(made) - len(wrong), len(made)))
        sys.exit(1 if wrong else 0)
    for i, sig in zip(at, made):
        lines[i] = "signature = " + sig
    with open(path, "wb") as f:
        f.write("\n".join(lines).encode("latin-1"))
    print("%s: %d signature texts written, %d changed" % (path, len(made), len(wrong)))


if __name__ == "__main__":
    main()
