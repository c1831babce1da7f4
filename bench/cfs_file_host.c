/*
 * CF_CFS of one given file through the shipped library as a host loads it
 * (LoadLibrary on Windows, dlopen elsewhere), so that bench/dll_rate.sh can
 * compare the DLL under Wine with the native library on a large signed file,
 * where the reads dominate. The file must verify.
 *
 * Usage: cfs_file_host LIBRARY SIGNED_FILE [ROUNDS]
 * Prints "CF_CFS-file <milliseconds per call>", the best of ROUNDS calls
 * (5 by default) after one untimed call that brings the file into the
 * page cache.
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "support/host_library.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: cfs_file_host LIBRARY SIGNED_FILE [ROUNDS]\n");
    return 2;
  }
  const int rounds = argc > 3 ? atoi(argv[3]) : 5;
  Library lib = OpenLibrary(argv[1]);
  if (!lib) {
    fprintf(stderr, "cannot load %s\n", argv[1]);
    return 1;
  }
  CfsFn cfs = (CfsFn)FindExport(lib, "CF_CFS");
  if (!cfs) return 1;
  if (cfs(argv[2]) != 1) {
    fprintf(stderr, "%s does not verify\n", argv[2]);
    return 1;
  }
  double best = 1e30;
  for (int i = 0; i < rounds; ++i) {
    const double start = HostSeconds();
    const int ok = cfs(argv[2]);
    const double spent = HostSeconds() - start;
    if (ok != 1) return 1;
    if (spent < best) best = spent;
  }
  printf("CF_CFS-file %.2f\n", best * 1e3);
  return 0;
}
