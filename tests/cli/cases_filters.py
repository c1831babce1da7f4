"""verify -r over a release folder that mixes signed files with plain ones:
--exclude GLOB (on the path below the folder, as rsync and tar match it)
and --allow-unsigned (reported, not failing).

Fixtures live in vf/: rel/ holds signed files (the development key, which
the built-in key verifies), an unsigned README and notes, a file signed by
another key only, and a build/ folder with a bad file in it.
"""
import os
import shutil

from fixture import Fixture, run_fixture_command

DIR = "vf"
_FILES = Fixture(DIR)
_run = run_fixture_command


def V(name):
    return DIR + "/" + name


def fixtures(root, runner):
    shutil.copytree(os.path.join(runner.devkeys), _FILES.path(root, "keys"))
    seal = ["--seal-secret", V("keys/seal-secret.txt")]
    _run(runner, root, ["keygen", "--holder", "Filter test key, not built in", "--container",
                        V("other.key")] + seal)
    for name, data in [("rel/app.bin", b"app\n"), ("rel/lib/core.bin", b"core\n"),
                       ("rel/docs/guide.md", b"guide\n")]:
        _FILES.write(root, name, data)
        _run(runner, root, ["sign-file", "--key", V("keys/dev.key"), V(name)])
    _FILES.write(root, "rel/README", b"read me\n")
    _FILES.write(root, "rel/docs/notes.txt", b"notes\n")
    _FILES.write(root, "rel/empty", b"")
    _FILES.write(root, "rel/other.bin", b"other\n")
    _run(runner, root, ["sign-file", "--key", V("other.key"), V("rel/other.bin")])
    _FILES.write(root, "rel/build/tmp.o", b"object\n")


R = V("rel")
CASES = [
    dict(name="verify -r: an unsigned file fails the run", args=["verify", "-r", R], code=1,
         out=r"^vf/rel/README: FAILED \(not signed: "),
    dict(name="verify -r --exclude: names at any depth, folders with what is in them",
         args=["verify", "-r", "--exclude", "README", "--exclude", "*.txt", "--exclude",
               "build", "--exclude", "empty", "--exclude", "other.*", R], code=0,
         out_exact="vf/rel/app.bin: OK\nvf/rel/docs/guide.md: OK\nvf/rel/lib/core.bin: OK\n"),
    dict(name="verify -r --exclude: a pattern with / is matched from the folder down",
         args=["verify", "-r", "-q", "--exclude", "/docs/*.txt", "--exclude", "lib/**",
               "--exclude", "[Rbeo]*", R], code=0, out_exact=""),
    dict(name="verify -r --exclude: a trailing / matches folders only",
         args=["verify", "-r", "--exclude", "README/", R], code=1,
         out=r"^vf/rel/README: FAILED"),
    dict(name="verify: a file named on the command line is never left out",
         args=["verify", "-r", "--exclude", "README", V("rel/README")], code=1,
         out_exact="vf/rel/README: FAILED (not signed: the file does not end with a signature "
                   "record)\n"),
    dict(name="verify --exclude without -r is a usage error",
         args=["verify", "--exclude", "x", V("rel/app.bin")], code=2, out_exact="",
         err=r"--exclude goes with -r"),
    dict(name="verify -r --allow-unsigned: unsigned files reported, the run passes",
         args=["verify", "-r", "--allow-unsigned", "--exclude", "other.bin", R], code=0,
         out_exact="vf/rel/README: UNSIGNED (not signed: the file does not end with a signature "
                   "record)\nvf/rel/app.bin: OK\n"
                   "vf/rel/build/tmp.o: UNSIGNED (not signed: the file does not end with a "
                   "signature record)\nvf/rel/docs/guide.md: OK\n"
                   "vf/rel/docs/notes.txt: UNSIGNED (not signed: the file does not end with a "
                   "signature record)\nvf/rel/empty: UNSIGNED (empty file)\n"
                   "vf/rel/lib/core.bin: OK\n",
         err=r"\Acfcrypt: note: 4 file\(s\) not signed, let pass by --allow-unsigned\n\Z"),
    dict(name="verify -r --allow-unsigned: a record of another key only still fails",
         args=["verify", "-r", "-q", "--allow-unsigned", R], code=1,
         out_exact="vf/rel/other.bin: FAILED (no signature record of the built-in key)\n"),
    dict(name="verify --allow-unsigned --json: the unsigned result",
         args=["verify", "--allow-unsigned", "--json", V("rel/README")], code=0,
         out=r'\A\{"schema": 1, "command": "verify", "file": "vf/rel/README", "result": "unsigned", '),
]
