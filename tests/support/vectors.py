"""Test vectors kept as data in tests/vectors/, for the Python tests.

The same format as tests/support/vectors.h reads: '#' starts a comment line;
a record is a run of "key = value" lines and records are separated by blank
lines; a value is hex (spaces allowed inside) or a quoted text with the
escapes \\\\ \\" \\n \\r \\t \\0 and \\xHH. A damaged file raises instead of
giving no cases.
"""
import os

VECTOR_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "vectors")

_ESCAPES = {"n": b"\n", "r": b"\r", "t": b"\t", "0": b"\0", "\\": b"\\", '"': b'"'}


class Record:
    def __init__(self, where, fields):
        self.where = where
        self._fields = fields

    def has(self, key):
        return key in self._fields

    def bytes(self, key):
        """The value as bytes: hex, or the bytes of a quoted text."""
        v = self._raw(key)
        if v.startswith('"'):
            return self._unquote(v)
        return bytes.fromhex(v)

    def text(self, key):
        """A quoted text unescaped (bytes as Latin-1), anything else as written."""
        v = self._raw(key)
        return self._unquote(v).decode("latin-1") if v.startswith('"') else v

    def int(self, key):
        return int(self._raw(key), 0)

    def _raw(self, key):
        if key not in self._fields:
            raise ValueError("%s: no field %s" % (self.where, key))
        return self._fields[key]

    def _unquote(self, v):
        if len(v) < 2 or not v.endswith('"'):
            raise ValueError("%s: unclosed text" % self.where)
        body, out, i = v[1:-1], bytearray(), 0
        while i < len(body):
            c = body[i]
            i += 1
            if c != "\\":
                out += c.encode("latin-1")
                continue
            if i >= len(body):
                raise ValueError("%s: escape at end of text" % self.where)
            e = body[i]
            i += 1
            if e == "x":
                if i + 2 > len(body):
                    raise ValueError("%s: short \\x escape" % self.where)
                out += bytes.fromhex(body[i:i + 2])
                i += 2
            elif e in _ESCAPES:
                out += _ESCAPES[e]
            else:
                raise ValueError("%s: unknown escape" % self.where)
        return bytes(out)


def load_vectors(name):
    """Every record of tests/vectors/<name>, in file order."""
    path = os.path.join(VECTOR_DIR, name)
    records, fields, where = [], {}, None
    with open(path, "rb") as f:
        lines = f.read().decode("latin-1").split("\n")
    if lines and lines[-1] == "":
        lines.pop()
    for number, line in enumerate(lines, 1):
        line = line[:-1] if line.endswith("\r") else line
        if not line:
            if fields:
                records.append(Record(where, fields))
            fields = {}
            continue
        if line.startswith("#"):
            continue
        eq = line.find(" = ")
        if eq <= 0:
            raise ValueError("%s:%d: not key = value" % (path, number))
        if not fields:
            where = "%s:%d" % (name, number)
        key = line[:eq]
        if key in fields:
            raise ValueError("%s:%d: repeated %s" % (path, number, key))
        fields[key] = line[eq + 3:]
    if fields:
        records.append(Record(where, fields))
    if not records:
        raise ValueError("%s: no records" % path)
    return records


def vector_text(name, key, value, want):
    """Field `want` of the first record of `name` whose `key` reads `value`."""
    for r in load_vectors(name):
        if r.has(key) and r.text(key) == value:
            return r.text(want)
    raise ValueError("%s: no record with %s = %r" % (name, key, value))
