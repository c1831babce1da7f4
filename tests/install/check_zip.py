#!/usr/bin/env python3
"""cpack makes the Windows kit from the win32 build. The zip holds exactly
this, in one folder: the stripped DLL and command line with their debug
information beside them, the header, the .def file, the MSVC-style and the
MinGW import libraries, the Windows readme and the licence. Besides:

- the DLL, the header, the .def, the readme and the licence are the ones
  of this tree and build; the zipped binaries carry no debug sections but a
  debug link to their .debug file, which holds the debug information;
- the DLL exports exactly the names of the .def file, and cfcrypt.lib is an
  x86 import library of exactly those names (the cdecl symbol _NAME and its
  __imp__NAME);
- unpacked in a folder of its own, the zipped cfcrypt.exe runs; a host
  program built by MinGW with the zip's header and libcfcrypt.dll.a runs
  against its DLL; and, given clang and lld-link, a host linked MSVC-style
  against cfcrypt.lib alone runs too.

    check_zip.py --cpack CPACK --cmake CMAKE --cc MINGW_CC --objdump OBJDUMP
                 --llvm-nm NM --llvm-readobj READOBJ --dlltool LLVM_DLLTOOL
                 --build BUILD --source SOURCE --work DIR --version X.Y.Z
                 [--emulator WINE_RUN] [--clang CLANG --lld-link LLD_LINK]
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import zipfile

# SHA-0 of "abc" (FIPS 180), each result word least significant byte first.
ABC_DIGEST = "A9B864015E2ACD14FFF7C474974D2C0880F8EDF1000000000000000000000000"

KIT = ("cfcrypt.dll", "cfcrypt.dll.debug", "cfcrypt.exe", "cfcrypt.exe.debug", "cfcrypt.h",
       "cfcrypt.def", "cfcrypt.lib", "libcfcrypt.dll.a", "README.txt", "LICENSE.txt")


def run(cmd, **kw):
    return subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                          timeout=240, **kw)


def sections(objdump, path):
    """The section names of a PE file or of its debug file."""
    out = run([objdump, "-h", path]).stdout
    return {m.group(1) for m in re.finditer(r"^\s*\d+\s+(\S+)\s", out, re.M)}


def def_exports(path):
    with open(path) as f:
        lines = [l.split(";")[0].strip() for l in f]
    start = lines.index("EXPORTS")
    return {l for l in lines[start + 1:] if l}


def check_stripped(objdump, folder, name, problems):
    binary = os.path.join(folder, name)
    have = sections(objdump, binary)
    debug = sorted(s for s in have if s.startswith(".debug"))
    if debug:
        problems.append("%s is not stripped: %s" % (name, ", ".join(debug)))
    if ".gnu_debuglink" not in have:
        problems.append("%s has no debug link" % name)
    else:
        out = run([objdump, "-s", "-j", ".gnu_debuglink", binary]).stdout
        link = "".join(re.findall(r"^ [0-9a-f]+ (?:[0-9a-f]+ ){1,4} *(.{1,16})$", out, re.M))
        if not link.startswith(name + ".debug."):
            problems.append("%s: debug link %r does not name %s.debug" % (name, link, name))
    if ".debug_info" not in sections(objdump, binary + ".debug"):
        problems.append("%s.debug holds no .debug_info" % name)


def check_exports(args, folder, problems):
    """The DLL's export table, the .def file and cfcrypt.lib name the same functions."""
    wanted = def_exports(os.path.join(folder, "cfcrypt.def"))
    if wanted != {"CF_HB", "CF_PTOP1", "CF_PTOP", "CF_CFS"}:
        problems.append("cfcrypt.def exports %s" % sorted(wanted))
    out = run([args.objdump, "-p", os.path.join(folder, "cfcrypt.dll")]).stdout
    table = out[out.index("[Ordinal/Name Pointer] Table"):] if "[Ordinal/Name Pointer] Table" in out else ""
    exported = set(re.findall(r"^\s*\[\s*\d+\]\s+(\S+)\s*$", table, re.M))
    if exported != wanted:
        problems.append("cfcrypt.dll exports %s, cfcrypt.def %s" % (sorted(exported), sorted(wanted)))
    lib = os.path.join(folder, "cfcrypt.lib")
    symbols = set(re.findall(r"^[0-9a-f]+ T (\S+)$", run([args.llvm_nm, lib]).stdout, re.M))
    expected = {"_" + n for n in wanted} | {"__imp__" + n for n in wanted}
    if symbols != expected:
        problems.append("cfcrypt.lib defines %s, expected %s" % (sorted(symbols), sorted(expected)))
    arches = set(re.findall(r"^Arch: (\S+)$", run([args.llvm_readobj, lib]).stdout, re.M))
    if arches != {"i386"}:
        problems.append("cfcrypt.lib members are for %s, not i386 alone" % sorted(arches))


def check_msvc_link(args, folder, problems):
    """A host that clang compiles for the MSVC target and lld-link links against
    cfcrypt.lib, with no C runtime, runs against the zipped DLL."""
    work = os.path.join(args.work, "msvc")
    os.makedirs(work, exist_ok=True)
    k32 = os.path.join(work, "kernel32.def")
    with open(k32, "w") as f:
        f.write("LIBRARY kernel32.dll\nEXPORTS\nGetStdHandle@4\nWriteFile@20\nExitProcess@4\n")
    obj = os.path.join(work, "msvc_host.obj")
    host = os.path.join(folder, "msvc_host.exe")
    steps = [
        [args.dlltool, "-m", "i386", "-k", "-d", k32, "-l", os.path.join(work, "kernel32.lib")],
        [args.clang, "--target=i686-pc-windows-msvc", "-c", "-O1", "-Wall", "-Wextra", "-Werror",
         "-fno-stack-protector", "-I", folder,
         os.path.join(args.source, "tests/install/msvc_host.c"), "-o", obj],
        [args.lld_link, "/nologo", "/subsystem:console", "/entry:HostMain", "/nodefaultlib",
         "/out:" + host, obj, os.path.join(folder, "cfcrypt.lib"),
         os.path.join(work, "kernel32.lib")],
    ]
    for step in steps:
        p = run(step)
        if p.returncode != 0:
            problems.append("MSVC-style host: %s failed: %s" % (os.path.basename(step[0]), p.stdout))
            return
    p = subprocess.run(([args.emulator] if args.emulator else []) + [host], cwd=folder,
                       stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)
    out = p.stdout.replace(b"\r\n", b"\n").decode("ascii", "replace")
    if p.returncode != 0 or out != ABC_DIGEST + "\n":
        problems.append("MSVC-style host against cfcrypt.lib: exit %d, %r %r" %
                        (p.returncode, out, p.stderr))


def main():
    ap = argparse.ArgumentParser()
    for name in ("cpack", "cmake", "cc", "objdump", "llvm-nm", "llvm-readobj", "dlltool", "build",
                 "source", "work", "version"):
        ap.add_argument("--" + name, required=True)
    for name in ("emulator", "clang", "lld-link"):
        ap.add_argument("--" + name)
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
        expected = {top + "/" + n for n in KIT}
        if names != expected:
            problems.append("zip entries: extra %s, missing %s" %
                            (sorted(names - expected), sorted(expected - names)))
        kit = os.path.join(args.build, "kit")
        same = {"cfcrypt.dll": os.path.join(kit, "cfcrypt.dll"),
                "cfcrypt.exe": os.path.join(kit, "cfcrypt.exe"),
                "cfcrypt.h": os.path.join(args.source, "include/cfcrypt.h"),
                "cfcrypt.def": os.path.join(args.source, "cmake/cfcrypt.def"),
                "README.txt": os.path.join(args.source, "doc/README-windows.txt"),
                "LICENSE.txt": os.path.join(args.source, "LICENSE")}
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

    folder = os.path.join(unpacked, top)
    for name in ("cfcrypt.dll", "cfcrypt.exe"):
        if os.path.isfile(os.path.join(folder, name)):
            check_stripped(args.objdump, folder, name, problems)
    if not problems:
        check_exports(args, folder, problems)
    if args.clang and args.lld_link:
        check_msvc_link(args, folder, problems)
    else:
        print("no clang and lld-link: the MSVC-style link of a host is not tried")

    # A host program built with nothing but the zip's header and import
    # library runs against the zipped DLL beside it: OK for a file signed by
    # the zipped cfcrypt.exe, FAILED once the file has changed.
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
    print("%s holds %s" % (os.path.basename(path), ", ".join(
        "%s (%d bytes)" % (n[len(top) + 1:], os.path.getsize(os.path.join(unpacked, n)))
        for n in sorted(names))))


if __name__ == "__main__":
    main()
