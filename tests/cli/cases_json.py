"""--json of verify, inspect, digest and digest --check: JSON lines only,
one schema (the shared fields and their values in every object), the reason
always carried, and one object for an error that stops the run.

Fixtures live in js/: the development key, a file it signed, a plain file,
a digest list with a good, a bad and a missing entry.
"""
import json
import os

from fixture import Fixture, run_fixture_command
from vectors import vector_text

DIR = "js"
ABC = vector_text("sha0.txt", "message", "abc", "digest")
RESULTS = {"ok", "failed", "error"}
_fx = Fixture(DIR)


def J(name):
    return DIR + "/" + name


def fixtures(root, runner):
    _fx.write(root, "dev.key", open(os.path.join(runner.devkeys, "dev.key"), "rb").read())
    _fx.write(root, "abc.txt", b"abc")
    _fx.write(root, "signed.txt", b"signed\n")
    run_fixture_command(runner, root, ["sign-file", "--key", J("dev.key"), J("signed.txt")])
    _fx.write(root, "mixed.list", "%s  %s\n%s  %s\n%s  %s\n" % (
        ABC, J("abc.txt"), "0" * 64, J("abc.txt"), ABC, J("nowhere.txt")))
    _fx.write(root, "label.bin", b"\0" * 313)  # a container's size, not its label


def objects(out):
    return [json.loads(line) for line in out.decode("utf-8").splitlines()]


def schema(command, *wanted):
    """Standard output is JSON lines only; every object carries the shared
    fields, a reason whenever it is not ok, and then each wanted dict's items
    (one dict per object, in order)."""
    def check(out):
        try:
            objs = objects(out)
        except ValueError as e:
            return ["not JSON lines: %s: %r" % (e, out)]
        problems = []
        if len(objs) != len(wanted):
            problems.append("%d objects, wanted %d: %r" % (len(objs), len(wanted), objs))
        for o, w in zip(objs, wanted):
            if o.get("schema") != 1 or o.get("command") != command or "file" not in o:
                problems.append("shared fields of %r" % o)
            if o.get("result") not in RESULTS:
                problems.append("result of %r" % o)
            elif (o["reason"] is None) != (o["result"] == "ok") or o["reason"] == "":
                problems.append("reason of %r" % o)
            got = {k: o.get(k) for k in w}
            if got != w:
                problems.append("%r, wanted %r" % (got, w))
        return problems
    return check


RUN_ERROR = {"file": None, "result": "error"}

CASES = [
    dict(name="json: verify, ok, failed and unreadable",
         args=["verify", "--json", J("signed.txt"), J("abc.txt"), J("nowhere.txt")], code=2,
         out_check=schema("verify", {"file": J("signed.txt"), "result": "ok"},
                          {"result": "failed"}, {"result": "error", "reason": "no such file"})),
    dict(name="json: verify names the built-in key by key id and fingerprint",
         args=["verify", "--json", J("signed.txt")], code=0,
         out_check=lambda out: [] if objects(out)[0]["keys"][0]["key"] == "built-in" and
         objects(out)[0]["keys"][0]["key_id"] == "cfcrypt development 20" and
         len(objects(out)[0]["keys"][0]["fingerprint"]) == 39 else ["keys %r" % out]),
    dict(name="json: verify, a public key that cannot be loaded is a run-level object",
         args=["verify", "--json", "--key", J("missing.pub"), J("signed.txt")], code=2,
         out_check=schema("verify", dict(RUN_ERROR, reason="public key js/missing.pub: no such file")),
         err=r"public key js/missing\.pub: no such file"),
    dict(name="json: verify, a folder without -r has an object of its own",
         args=["verify", "--json", DIR, J("signed.txt")], code=2,
         out_check=schema("verify", {"file": DIR, "result": "error"}, {"result": "ok"})),
    dict(name="json: a usage error with --json is a run-level object",
         args=["inspect", "--bogus", "--json", J("abc.txt")], code=2,
         out_check=schema("inspect", dict(RUN_ERROR,
                                          reason="unknown option --bogus (see cfcrypt inspect --help)"))),
    dict(name="json: inspect keeps the reason of an unreadable file and of a wrong label",
         args=["inspect", "--json", J("nowhere.txt"), J("label.bin"), J("dev.key")], code=2,
         out_check=schema("inspect",
                          {"kind": None, "result": "error", "reason": "no such file"},
                          {"kind": "unknown", "result": "failed"},
                          {"kind": "key container", "result": "ok",
                           "key_id": "cfcrypt development 20"})),
    dict(name="json: inspect's wrong label names the label",
         args=["inspect", "--json", J("label.bin")], code=1,
         out=r'"reason": "313 bytes, the size of a key container, but its unscrambled container '
             r'label is not'),
    dict(name="json: digest of files", args=["digest", "--json", J("abc.txt"), J("nowhere.txt")],
         code=2, out_check=schema("digest", {"file": J("abc.txt"), "digest": ABC},
                                  {"result": "error", "reason": "no such file", "digest": None})),
    dict(name="json: digest of a text", args=["digest", "--json", "--text", "abc"], code=0,
         out_check=schema("digest", {"file": None, "text": "abc", "digest": ABC})),
    dict(name="json: digest --check, ok, failed and unreadable",
         args=["digest", "-c", "--json", J("mixed.list")], code=2,
         out_check=schema("check",
                          {"file": J("abc.txt"), "result": "ok", "line": 1, "digest": ABC},
                          {"result": "failed", "line": 2, "expected": "0" * 64, "digest": ABC},
                          {"file": J("nowhere.txt"), "result": "error", "digest": None,
                           "list": J("mixed.list")})),
    dict(name="json: digest --check --quiet leaves out the ok objects",
         args=["digest", "-c", "--json", "--quiet", J("mixed.list")], code=2,
         out_check=schema("check", {"line": 2}, {"line": 3})),
    dict(name="json: digest --check of a list that cannot be read",
         args=["digest", "-c", "--json", J("nowhere.list")], code=2,
         out_check=schema("check", {"file": None, "list": J("nowhere.list"),
                                    "reason": "no such file"})),
    dict(name="json: digest --status and --json exclude each other",
         args=["digest", "-c", "--json", "--status", J("mixed.list")], code=2,
         out_check=schema("check", RUN_ERROR)),
    dict(name="json: --version --json", args=["--version", "--json"], code=0,
         out_check=lambda out: [] if (lambda o: o["schema"] == 1 and o["command"] == "version"
                                      and o["parameters"] == "development" and
                                      len(o["fingerprint"]) == 39 and
                                      "digest core" in o["variants"])(objects(out)[0])
         else ["%r" % out]),
]
