#!/usr/bin/env python3
"""The commit-msg hook, run by git itself: commits in a scratch repository
with core.hooksPath on the tree's hooks folder, each message of the table
below either committed or refused with its reason. Run in the C locale,
where a shell counts bytes, so that a subject is measured in characters
whatever the committer's locale.

    test_commit_msg.py --hooks DIR
"""
import argparse
import os
import re
import subprocess
import sys
import tempfile

A72 = "verify: " + "x" * 64  # 72 characters
# (what the case shows, the message, None when git must take it, else a
# regular expression for the refusal)
CASES = [
    ("an area and a short subject", "verify: read each file once\n", None),
    ("a body after a blank line", "verify: read each file once\n\nWhy, and the figures.\n", None),
    ("72 characters", A72 + "\n", None),
    ("73 characters", A72 + "x\n", r"the subject is 73 characters; keep it to 72"),
    ("72 characters, two of them not ASCII", A72[:-2] + "éé\n", None),
    ("73 characters, one of them not ASCII", A72 + "é\n", r"the subject is 73 characters"),
    ("no area", "Read each file once\n", r"lead the subject with its area"),
    ("an area without a space after its colon", "verify:read each file once\n",
     r"lead the subject with its area"),
    ("the body right under the subject", "verify: read each file once\nWhy.\n",
     r"leave a blank line between the subject and the body"),
    ("a merge's subject", "Merge branch 'topic'\n", None),
    ("a revert's subject", 'Revert "verify: read each file once"\n', None),
    ("a fixup's subject", "fixup! verify: read each file once\n", None),
]


def git(repo, *args, message=None):
    env = dict(os.environ, LC_ALL="C", GIT_AUTHOR_NAME="t", GIT_AUTHOR_EMAIL="t@example.org",
               GIT_COMMITTER_NAME="t", GIT_COMMITTER_EMAIL="t@example.org",
               GIT_CONFIG_GLOBAL=os.devnull, GIT_CONFIG_NOSYSTEM="1")
    return subprocess.run(["git", "-C", repo] + list(args), input=message, env=env,
                          capture_output=True, text=True)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--hooks", required=True)
    hooks = os.path.abspath(ap.parse_args().hooks)
    failed = 0
    with tempfile.TemporaryDirectory() as repo:
        git(repo, "init", "-q")
        git(repo, "config", "core.hooksPath", hooks)
        for name, message, refusal in CASES:
            before = git(repo, "rev-parse", "-q", "--verify", "HEAD").stdout
            done = git(repo, "commit", "-q", "--allow-empty", "-F", "-", message=message)
            after = git(repo, "rev-parse", "-q", "--verify", "HEAD").stdout
            if refusal is None:
                ok = done.returncode == 0 and after != before
                why = "refused: %s" % done.stderr.strip()
            else:
                ok = done.returncode != 0 and after == before and re.search(refusal, done.stderr)
                why = "exit %d, stderr %r, expected %r" % (done.returncode, done.stderr, refusal)
            print(("ok   %s" if ok else "FAIL %s: " + why) % name)
            failed += not ok
    print("%d passed, %d failed" % (len(CASES) - failed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
