/*
 * CF_HB throughput as a host sees it: the library loaded at run time
 * (LoadLibrary on Windows, dlopen elsewhere) and called by name over a
 * 64 MiB block, best of several rounds. Built natively and as a 32-bit
 * Windows program, it sets the DLL under Wine beside the native library on
 * the same machine (bench/run does both).
 *
 * Usage: hb_host LIBRARY [MiB] [rounds]    prints: MB/s and the digest text
 *        hb_host LIBRARY --cfs FILE         prints CF_CFS's answer and its time
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "support/host_library.h"

/* The export called name of the library at path, or null. */
static AnyFn Find(const char* path, const char* name) {
  Library lib = OpenLibrary(path);
  return lib ? FindExport(lib, name) : NULL;
}

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: hb_host LIBRARY [MiB] [rounds]\n");
    return 2;
  }
  if (argc == 4 && strcmp(argv[2], "--cfs") == 0) {
    CfsFn cfs = (CfsFn)Find(argv[1], "CF_CFS");
    if (!cfs) return 2;
    const double start = HostSeconds();
    const int ok = cfs(argv[3]);
    printf("CF_CFS %d in %.3f s\n", ok, HostSeconds() - start);
    return ok ? 0 : 1;
  }
  HbFn hb = (HbFn)Find(argv[1], "CF_HB");
  if (!hb) {
    fprintf(stderr, "hb_host: cannot load CF_HB from %s\n", argv[1]);
    return 2;
  }
  const unsigned mib = argc > 2 ? (unsigned)atoi(argv[2]) : 64u;
  const int rounds = argc > 3 ? atoi(argv[3]) : 10;
  const unsigned n = mib << 20;
  unsigned char* data = (unsigned char*)malloc(n);
  if (!data) return 2;
  for (unsigned i = 0; i < n; ++i) data[i] = (unsigned char)(i * 131u + 7u);
  char out[65];
  double best = 1e9;
  for (int r = 0; r < rounds; ++r) {
    const double start = HostSeconds();
    if (!hb(data, n, out)) return 1;
    const double took = HostSeconds() - start;
    if (took < best) best = took;
  }
  printf("%.0f MB/s %s\n", (double)n / best / 1e6, out);
  free(data);
  return 0;
}
