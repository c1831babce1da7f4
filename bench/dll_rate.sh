#!/bin/sh
# The DLL under Wine against the native library: CF_PTOP (short text) and
# CF_CFS (1 KiB signed file) per call, with the fastest kernel each target
# picks and with the portable code forced, and the rate ratios.
# Then the five Win32 file calls of one CF_CFS check, timed alone under Wine
# (bench/file_calls.c), and what the DLL's CF_CFS takes besides them. Last,
# CF_CFS of a 64 MiB signed file (bench/cfs_file_host.c), where the reads and
# the digest dominate: the best of a few calls each, and the ratio.
# Needs build/native and build/win32 built. Usage: bench/dll_rate.sh [SECONDS]
# Under taskset, start no Wine server beforehand: the first wine starts one
# with the same processor set.
set -eu
cd "$(dirname "$0")/.."
seconds=${1:-1}
out=build/rate
mkdir -p "$out"
gcc -O2 -Wall -Itests -o "$out/rate_host" bench/rate_host.c -ldl
i686-w64-mingw32-gcc -O2 -Wall -Itests -o "$out/rate_host.exe" bench/rate_host.c
i686-w64-mingw32-gcc -O2 -Wall -o "$out/file_calls.exe" bench/file_calls.c
gcc -O2 -Wall -Itests -o "$out/cfs_file_host" bench/cfs_file_host.c -ldl
i686-w64-mingw32-gcc -O2 -Wall -Itests -o "$out/cfs_file_host.exe" bench/cfs_file_host.c
# 64 MiB of content signed with the development key, which the development
# build's built-in key verifies; made once and kept.
if [ ! -f "$out/large.signed" ]; then
  head -c 67108864 /dev/urandom >"$out/large.tmp"
  build/native/cfcrypt sign-file --key devkeys/dev.key "$out/large.tmp" >/dev/null
  mv "$out/large.tmp" "$out/large.signed"
fi
head -c 1100 /dev/zero | tr '\0' a >"$out/calls.txt"
: "${WINEPREFIX:=$PWD/build/wine-prefix}"
export WINEPREFIX WINEDEBUG=-all
cp build/win32/cfcrypt.dll "$out/"

run() {  # label, then the command
  label=$1
  shift
  "$@" | awk -v l="$label" '{ printf "%s %s %s\n", l, $1, $2 }'
}
{
  run native "$out/rate_host" build/native/libcfcrypt.so devkeys/dev.key "$out/n.txt" "$seconds"
  CFCRYPT_PORTABLE=1 run native-portable "$out/rate_host" build/native/libcfcrypt.so \
    devkeys/dev.key "$out/np.txt" "$seconds"
  run wine wine "$out/rate_host.exe" "$out/cfcrypt.dll" devkeys/dev.key "$out/w.txt" "$seconds"
  wine "$out/file_calls.exe" "Z:$PWD/$out/calls.txt" 2000 | awk '{ printf "wine-file-calls %s %s\n", $1, $2 }'
  CFCRYPT_PORTABLE=1 run wine-portable wine "$out/rate_host.exe" "$out/cfcrypt.dll" \
    devkeys/dev.key "$out/wp.txt" "$seconds"
  run native "$out/cfs_file_host" build/native/libcfcrypt.so "$out/large.signed" 20
  run wine wine "$out/cfs_file_host.exe" "$out/cfcrypt.dll" "$out/large.signed" 20
} >"$out/rates.txt"
cat "$out/rates.txt"
awk '{ us[$1 " " $2] = $3 }
  END {
    printf "DLL under Wine / native library, rate: CF_PTOP %.2f, CF_CFS %.2f\n",
      us["native CF_PTOP"] / us["wine CF_PTOP"], us["native CF_CFS"] / us["wine CF_CFS"]
    printf "portable forced, same ratio: CF_PTOP %.2f, CF_CFS %.2f\n",
      us["native-portable CF_PTOP"] / us["wine-portable CF_PTOP"],
      us["native-portable CF_CFS"] / us["wine-portable CF_CFS"]
    calls = us["wine-file-calls all"]
    rest = us["wine CF_CFS"] - calls
    if (rest > 0)
      printf "Wine file calls of one check: %.1f us of the DLL CF_CFS %.1f us; the rest %.1f us, rate %.2f of native\n",
        calls, us["wine CF_CFS"], rest, us["native CF_CFS"] / rest
    else
      printf "Wine file calls of one check: %.1f us, more than the DLL CF_CFS %.1f us in this run (disturbed: run again)\n",
        calls, us["wine CF_CFS"]
    printf "CF_CFS of a 64 MiB signed file: native %.1f ms, DLL under Wine %.1f ms, rate %.2f of native\n",
      us["native CF_CFS-file"], us["wine CF_CFS-file"], us["native CF_CFS-file"] / us["wine CF_CFS-file"]
    printf "0.25 of the native CF_CFS rate allows %.1f us per DLL check, file calls included\n",
      4 * us["native CF_CFS"]
  }' "$out/rates.txt"
