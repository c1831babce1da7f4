#!/usr/bin/env python3
"""cmake --install into a fresh prefix, then use what it put there as a user
and a host program's build would: the file list, the soname, the installed
cfcrypt, the example host built against the prefix with find_package(cfcrypt)
and with the flags cfcrypt.pc gives (through pkg-config when it is there),
the man page and the bash completion. A tool that is not installed (pkg-config,
man, groff, bash) skips its part; the files are checked all the same.

    check_install.py --build BUILD --source SOURCE --work DIR --libdir LIBDIR
                     --version X.Y.Z --cc CC --generator GEN --cmake CMAKE
"""
import argparse
import os
import re
import shutil
import subprocess
import sys

# SHA-0 of "abc" (FIPS 180), each result word least significant byte first.
ABC_DIGEST = "A9B864015E2ACD14FFF7C474974D2C0880F8EDF1000000000000000000000000"

CMAKE = "cmake"
problems = []


def fail(message):
    problems.append(message)
    print("FAIL: " + message, flush=True)


def run(cmd, env=None, cwd=None, check=True):
    print("$ " + " ".join(cmd), flush=True)
    p = subprocess.run(cmd, env=env, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                       text=True, timeout=240)
    if check and p.returncode != 0:
        print(p.stdout)
        raise SystemExit("FAIL: exit status %d from %s" % (p.returncode, cmd[0]))
    return p


def installed_files(prefix):
    found = set()
    for root, dirs, files in os.walk(prefix):
        for name in files:
            found.add(os.path.relpath(os.path.join(root, name), prefix))
    return found


def check_layout(prefix, libdir, version):
    major = version.split(".")[0]
    expected = {
        "bin/cfcrypt",
        "include/cfcrypt.h",
        libdir + "/libcfcrypt.so",
        libdir + "/libcfcrypt.so." + major,
        libdir + "/libcfcrypt.so." + version,
        libdir + "/pkgconfig/cfcrypt.pc",
        libdir + "/cmake/cfcrypt/cfcryptConfig.cmake",
        libdir + "/cmake/cfcrypt/cfcryptConfigVersion.cmake",
        libdir + "/cmake/cfcrypt/cfcryptTargets.cmake",
        "share/man/man1/cfcrypt.1",
        "share/bash-completion/completions/cfcrypt",
    }
    found = installed_files(prefix)
    # The per-configuration part of the exported targets is named after the
    # build type.
    found = {f for f in found if not re.fullmatch(re.escape(libdir) +
                                                  r"/cmake/cfcrypt/cfcryptTargets-\w+\.cmake", f)}
    if found != expected:
        fail("installed files: extra %s, missing %s" %
             (sorted(found - expected), sorted(expected - found)))

    lib = os.path.join(prefix, libdir)
    real = os.path.join(lib, "libcfcrypt.so." + version)
    for link in ("libcfcrypt.so", "libcfcrypt.so." + major):
        path = os.path.join(lib, link)
        if not os.path.islink(path) or os.path.realpath(path) != os.path.realpath(real):
            fail("%s is not a link to libcfcrypt.so.%s" % (link, version))
    dynamic = run(["readelf", "-d", real]).stdout
    if "Library soname: [libcfcrypt.so.%s]" % major not in dynamic:
        fail("soname of libcfcrypt.so.%s: %s" % (version, re.findall(r"soname: \S+", dynamic)))
    if os.stat(os.path.join(prefix, "bin/cfcrypt")).st_mode & 0o111 == 0:
        fail("bin/cfcrypt is not executable")


def parse_pc(path):
    """The fields of a .pc file with its variables resolved, as pkg-config
    would resolve them, without pkg-config."""
    variables = {"pcfiledir": os.path.dirname(path)}
    fields = {}

    def expand(value):
        return re.sub(r"\$\{(\w+)\}", lambda m: variables[m.group(1)], value)

    with open(path) as f:
        for line in f:
            line = line.strip()
            m = re.fullmatch(r"(\w+)=(.*)", line)
            if m:
                variables[m.group(1)] = expand(m.group(2))
            m = re.fullmatch(r"(\w+):\s*(.*)", line)
            if m:
                fields[m.group(1)] = expand(m.group(2))
    return fields


def loaded_cfcrypt(host, env):
    """The path the dynamic loader resolves libcfcrypt.so.0 to for host."""
    env = dict(env, LD_TRACE_LOADED_OBJECTS="1")
    out = subprocess.run([host], env=env, stdout=subprocess.PIPE, text=True).stdout
    m = re.search(r"libcfcrypt\.so\.\d+ => (\S+)", out)
    return os.path.realpath(m.group(1)) if m else None


def check_host(name, host, args, prefix, libdir, env):
    """The example host runs against the installed library: OK for a signed
    file, FAILED for a changed one."""
    loaded = loaded_cfcrypt(host, env)
    if loaded is None or not loaded.startswith(os.path.realpath(os.path.join(prefix, libdir)) + "/"):
        fail("%s loads libcfcrypt from %s, not from the prefix" % (name, loaded))
        return
    p = run([CMAKE, "-DCLI=" + os.path.join(prefix, "bin/cfcrypt"),
             "-DCONTAINER=" + os.path.join(args.source, "devkeys/dev.key"),
             "-DWORK=" + os.path.join(args.work, "run-" + name), "-DHOST=" + host,
             "-P", os.path.join(args.source, "examples/run_example.cmake")], env=env, check=False)
    if p.returncode != 0:
        print(p.stdout)
        fail("example host %s against the installed library" % name)


def check_examples(args, prefix, libdir):
    examples = os.path.join(args.source, "examples")
    env = dict(os.environ)
    for var in ("LD_LIBRARY_PATH", "PKG_CONFIG_PATH", "CMAKE_PREFIX_PATH"):
        env.pop(var, None)
    configure = [CMAKE, "-S", examples, "-G", args.generator, "-DCMAKE_C_COMPILER=" + args.cc,
                 "-DCMAKE_BUILD_TYPE=Release"]

    # A host program's own build, with find_package(cfcrypt).
    out = os.path.join(args.work, "examples-cmake")
    run(configure + ["-B", out, "-DCMAKE_PREFIX_PATH=" + prefix], env=env)
    run([CMAKE, "--build", out], env=env)
    check_host("cmake", os.path.join(out, "host_example"), args, prefix, libdir, env)

    # The flags cfcrypt.pc gives, resolved here and handed to the compiler.
    pc_path = os.path.join(prefix, libdir, "pkgconfig/cfcrypt.pc")
    pc = parse_pc(pc_path)
    if pc.get("Version") != args.version:
        fail("cfcrypt.pc Version %r, expected %r" % (pc.get("Version"), args.version))
    for flag in pc.get("Cflags", "").split() + pc.get("Libs", "").split():
        if flag[:2] in ("-I", "-L") and not os.path.isdir(flag[2:]):
            fail("cfcrypt.pc names a folder that is not there: " + flag)
    by_hand = os.path.join(args.work, "host_example_pc")
    run([args.cc, "-Wall", "-Wextra", "-Wpedantic", os.path.join(examples, "host_example.c"),
         "-o", by_hand] + pc.get("Cflags", "").split() + pc.get("Libs", "").split(), env=env)
    check_host("pc-flags", by_hand, args, prefix, libdir,
               dict(env, LD_LIBRARY_PATH=os.path.join(prefix, libdir)))

    # The same through pkg-config, where it is installed.
    pkg_config = shutil.which("pkg-config")
    if not pkg_config:
        print("skipped: pkg-config is not installed")
        return
    pc_env = dict(env, PKG_CONFIG_PATH=os.path.dirname(pc_path))
    tool_flags = run([pkg_config, "--cflags", "--libs", "cfcrypt"], env=pc_env).stdout.split()
    ours = pc["Cflags"].split() + pc["Libs"].split()
    if [os.path.normpath(f[2:]) if f[:2] in ("-I", "-L") else f for f in tool_flags] != \
            [os.path.normpath(f[2:]) if f[:2] in ("-I", "-L") else f for f in ours]:
        fail("pkg-config gives %s, the file says %s" % (tool_flags, ours))
    out = os.path.join(args.work, "examples-pkgconfig")
    run(configure + ["-B", out, "-DCF_EXAMPLES_PKGCONFIG=ON"], env=pc_env)
    run([CMAKE, "--build", out], env=pc_env)
    check_host("pkg-config", os.path.join(out, "host_example"), args, prefix, libdir, env)


def help_commands(cfcrypt):
    """The commands that cfcrypt --help lists, with the options their usage
    lines name."""
    text = run([cfcrypt, "--help"]).stdout
    commands = re.findall(r"^  ([a-z][a-z-]+)  ", text, re.M)
    if len(commands) < 5:
        fail("cfcrypt --help lists too few commands to check: %s" % commands)
    options = {}
    for cmd in commands:
        usage = run([cfcrypt, cmd, "--help"]).stdout.split("\n\n")[0]
        options[cmd] = set(re.findall(r"(?<![\w-])(--?[a-z][a-z-]*)", usage))
    return options


def check_man_page(prefix, commands):
    page = os.path.join(prefix, "share/man/man1/cfcrypt.1")
    with open(page) as f:
        source = f.read()
    plain = source.replace("\\-", "-")
    synopsis = re.search(r"^\.SH SYNOPSIS\n(.*?)^\.SH ", plain, re.M | re.S).group(1).split(".br\n")
    for cmd, options in commands.items():
        # What the page says of a command: its synopsis lines and its section.
        section = re.search(r"^\.SS %s\n(.*?)^\.S[SH] " % re.escape(cmd), plain, re.M | re.S)
        if not section:
            fail("the man page has no section for %s" % cmd)
            continue
        text = section.group(1) + "".join(
            s for s in synopsis if re.match(r"\.B cfcrypt %s\b(?!-)" % re.escape(cmd), s))
        for option in sorted(options):
            if not re.search(r"(?<![\w-])%s(?![\w-])" % re.escape(option), text):
                fail("the man page does not name %s %s" % (cmd, option))

    renderers = [("groff", ["groff", "-man", "-Tutf8", "-ww", "-z", page]),
                 ("nroff", ["nroff", "-man", page]),
                 ("man", ["man", "-l", page])]
    for tool, cmd in renderers:
        if not shutil.which(tool):
            print("skipped: %s is not installed" % tool)
            continue
        env = dict(os.environ, MANPAGER="cat", PAGER="cat", MANWIDTH="80")
        p = subprocess.run(cmd, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                           text=True, timeout=60)
        # groff -ww warns of every markup fault; the others only render.
        if p.returncode != 0 or (tool == "groff" and p.stderr.strip()):
            fail("%s on the man page: exit %d, %s" % (tool, p.returncode, p.stderr.strip()))
        elif tool != "groff" and not re.search(r"^NAME\n\s+cfcrypt - ", re.sub(r".\x08", "", p.stdout),
                                               re.M):
            fail("%s does not render the man page's NAME section" % tool)


def check_completion(prefix, commands):
    script = os.path.join(prefix, "share/bash-completion/completions/cfcrypt")
    bash = shutil.which("bash")
    if not bash:
        print("skipped: bash is not installed")
        return

    def complete(*words):
        # Completion of the last word of "cfcrypt WORDS...".
        line = " ".join("'%s'" % w for w in ("cfcrypt",) + words)
        prog = ('source "$1"; COMP_WORDS=(%s); COMP_CWORD=%d; _cfcrypt; '
                'printf "%%s\\n" "${COMPREPLY[@]}"' % (line, len(words)))
        p = subprocess.run([bash, "--norc", "-c", prog, "bash", script], stdout=subprocess.PIPE,
                           stderr=subprocess.PIPE, text=True, timeout=60)
        if p.returncode != 0 or p.stderr:
            fail("completion of %s: %s" % (list(words), p.stderr.strip()))
        return set(p.stdout.split())

    got = complete("")
    if not set(commands) <= got:
        fail("completion of a command lacks %s" % sorted(set(commands) - got))
    for cmd, options in commands.items():
        got = complete(cmd, "-")
        if not options <= got:
            fail("completion of %s options lacks %s" % (cmd, sorted(options - got)))
    if complete("keygen", "--form", "") != {"binary", "text"}:
        fail("completion of keygen --form")


def main():
    global CMAKE
    ap = argparse.ArgumentParser()
    for name in ("cmake", "build", "source", "work", "libdir", "version", "cc", "generator"):
        ap.add_argument("--" + name, required=True)
    args = ap.parse_args()
    CMAKE = args.cmake

    shutil.rmtree(args.work, ignore_errors=True)
    os.makedirs(args.work)
    prefix = os.path.join(args.work, "prefix")
    run([CMAKE, "--install", args.build, "--prefix", prefix])

    check_layout(prefix, args.libdir, args.version)
    cfcrypt = os.path.join(prefix, "bin/cfcrypt")
    digest = run([cfcrypt, "digest", "--text", "abc"]).stdout
    if digest != ABC_DIGEST + "\n":
        fail("installed cfcrypt digest --text abc: %r" % digest)
    check_examples(args, prefix, args.libdir)
    commands = help_commands(cfcrypt)
    check_man_page(prefix, commands)
    check_completion(prefix, commands)

    if problems:
        sys.exit("%d problem(s) with the installed package" % len(problems))
    print("the installed package works")


if __name__ == "__main__":
    main()
