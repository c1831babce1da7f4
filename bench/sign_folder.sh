#!/bin/sh
# sign-file in a crowded folder: the time per file of signing every file of a
# folder of 1,000 and of 8,000 files of 1 KiB, and the ratio (the goal: the
# larger folder within 1.3x a file of the smaller one).
#   - one run: one sign-file with every file of the folder (-j N as given);
#   - a run a file: one sign-file for each of SAMPLE files of the folder,
#     which pays the process's start-up for each file too.
# Each figure is the median of ROUNDS, a fresh folder every round.
# Usage: bench/sign_folder.sh [DIR [ROUNDS [SAMPLE [JOBS]]]]
#   DIR     where the folders are made (default /tmp; its file system's
#           flushes are part of the figure)
#   JOBS    sign-file -j JOBS for the one-run figure (default 1)
# Needs build/native built.
set -eu
cd "$(dirname "$0")/.."
dir=${1:-/tmp}
rounds=${2:-3}
sample=${3:-200}
jobs=${4:-1}
jobs_flag=
[ "$jobs" = 1 ] || jobs_flag="-j $jobs"
cfcrypt=$PWD/build/native/cfcrypt
key=$PWD/devkeys/dev.key
work=$(mktemp -d "$dir/sign-folder.XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM

now() { date +%s%N; }

# A folder of COUNT files of 1 KiB, f00000 on.
make_folder() {
  rm -rf "$work/f"
  mkdir "$work/f"
  head -c $(($1 * 1024)) /dev/urandom >"$work/all"
  (cd "$work/f" && split -a 5 -d -b 1024 "$work/all" f)
  rm -f "$work/all"
  sync
}

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# Microseconds a file, one run over the whole folder.
one_run() {
  for _ in $(seq "$rounds"); do
    make_folder "$1"
    start=$(now)
    (cd "$work/f" && "$cfcrypt" sign-file $jobs_flag --key "$key" -- f* >/dev/null)
    end=$(now)
    echo $(((end - start) / 1000 / $1))
  done | median
}

# Microseconds a file, one run for each of the first SAMPLE files.
run_a_file() {
  for _ in $(seq "$rounds"); do
    make_folder "$1"
    files=$(cd "$work/f" && ls | head -n "$sample")
    start=$(now)
    for f in $files; do (cd "$work/f" && "$cfcrypt" sign-file --key "$key" -- "$f" >/dev/null); done
    end=$(now)
    echo $(((end - start) / 1000 / sample))
  done | median
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

small_one=$(one_run 1000)
large_one=$(one_run 8000)
small_each=$(run_a_file 1000)
large_each=$(run_a_file 8000)
printf '%-26s %12s %12s %7s\n' "sign-file, 1 KiB files" "1,000 files" "8,000 files" ratio
printf '%-26s %9s us %9s us %7s\n' "one run (-j $jobs)" "$small_one" "$large_one" \
  "$(ratio "$large_one" "$small_one")"
printf '%-26s %9s us %9s us %7s\n' "a run a file ($sample)" "$small_each" "$large_each" \
  "$(ratio "$large_each" "$small_each")"
