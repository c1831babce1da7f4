#!/usr/bin/env python3
"""cpack makes the Windows zip from the win32 build: exactly the DLL, the
command line, the header, the MinGW import library and the README, in one
folder; the DLL and the header are the ones just built; unpacked in a folder
of its own, the zipped cfcrypt.exe runs, and a host program builds with the
zip's header and import library and runs against its DLL.

    check_zip.py --cpack CPACK --cmake CMAKE --cc MINGW_CC --build BUILD
                 --source SOURCE --work DIR --version X.Y.Z [--emulator WINE_RUN]
"""
import argparse
import os
import shutil
import subprocess
import sys
import zipfile

# SHA-0 of "abc" (FIPS 180), each result word least significant byte first.
ABC_DIGEST = "A9B864015E2ACD14FFF7C474974D2C0880F8EDF1000000000000000000000000"


def main():
    ap = argparse.ArgumentParser()
    for name in ("cpack", "cmake", "cc", "build", "source", "work", "version"):
        ap.add_argument("--" + name, required=True)
    ap.add_argument("--emulator")
    args = ap.parse_args()

    shutil.rmtree(args.work, ignore_errors=True)
    os.makedirs(args.work)
    p = subprocess.run([args.cpack, "-G", "ZIP", "--config",
                        os.path.join(args.build, "CPackConfig.cmake"), "-B", args.work],
                       stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=240)
    print(p.stdout)
    if p.returncode != 0:
        sys.exit("FAIL: cpack exit status %d" % p.returncode)

    top = "cfcrypt-%s-win32" % args.version
    path = os.path.join(args.work, top + ".zip")
    if not os.path.isfile(path):
        sys.exit("FAIL: cpack made no %s" % path)
    problems = []
    with zipfile.ZipFile(path) as z:
        names = {n for n in z.namelist() if not n.endswith("/")}
        expected = {top + "/" + n for n in
                    ("cfcrypt.dll", "cfcrypt.exe", "cfcrypt.h", "libcfcrypt.dll.a", "README.md")}
        if names != expected:
            problems.append("zip entries: extra %s, missing %s" %
                            (sorted(names - expected), sorted(expected - names)))
        same = {"cfcrypt.dll": os.path.join(args.build, "cfcrypt.dll"),
                "cfcrypt.h": os.path.join(args.source, "include/cfcrypt.h"),
                "README.md": os.path.join(args.source, "README.md")}
        for name, original in same.items():
            with open(original, "rb") as f:
                if top + "/" + name in names and z.read(top + "/" + name) != f.read():
                    problems.append("%s in the zip differs from %s" % (name, original))
        unpacked = os.path.join(args.work, "unpacked")
        z.extractall(unpacked)

    # Alone in its folder, the zipped command line still runs (nothing it
    # needs is left outside the zip).
    exe = os.path.join(unpacked, top, "cfcrypt.exe")
    if os.path.isfile(exe):
        cmd = ([args.emulator] if args.emulator else []) + [exe, "digest", "--text", "abc"]
        p = subprocess.run(cmd, cwd=os.path.dirname(exe), stdout=subprocess.PIPE,
                           stderr=subprocess.PIPE, timeout=120)
        out = p.stdout.replace(b"\r\n", b"\n").decode("ascii", "replace")
        if p.returncode != 0 or out != ABC_DIGEST + "\n":
            problems.append("zipped cfcrypt.exe digest --text abc: exit %d, %r %r" %
                            (p.returncode, out, p.stderr))

    # A host program built with nothing but the zip's header and import
    # library runs against the zipped DLL beside it: OK for a file signed by
    # the zipped cfcrypt.exe, FAILED once the file has changed.
    folder = os.path.join(unpacked, top)
    host = os.path.join(folder, "host_example.exe")
    p = subprocess.run([args.cc, "-Wall", "-Wextra", "-Wpedantic",
                        os.path.join(args.source, "examples/host_example.c"), "-I", folder, "-L",
                        folder, "-lcfcrypt", "-o", host], stdout=subprocess.PIPE,
                       stderr=subprocess.STDOUT, text=True, timeout=120)
    if p.returncode != 0:
        problems.append("host_example.c does not build against the zip: " + p.stdout)
    else:
        p = subprocess.run([args.cmake, "-DCLI=" + exe, "-DEMULATOR=" + (args.emulator or ""),
                            "-DCONTAINER=" + os.path.join(args.source, "devkeys/dev.key"),
                            "-DWORK=" + os.path.join(args.work, "run"), "-DHOST=" + host, "-P",
                            os.path.join(args.source, "examples/run_example.cmake")],
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                           timeout=240)
        if p.returncode != 0:
            problems.append("the example host built against the zip: " + p.stdout)

    for problem in problems:
        print("FAIL: " + problem)
    if problems:
        sys.exit("%d problem(s) with %s" % (len(problems), path))
    print("%s holds %s" % (os.path.basename(path), ", ".join(sorted(names))))


if __name__ == "__main__":
    main()
