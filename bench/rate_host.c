/*
 * CF_PTOP and CF_CFS rates through the shipped library as a host loads it
 * (LoadLibrary on Windows, dlopen elsewhere), so that the DLL under Wine and
 * the native library can be compared by bench/dll_rate.sh. It signs a 1 KiB
 * text, writes it with its signature to SIGNED_FILE, checks it with CF_CFS,
 * then times both calls.
 *
 * Usage: rate_host LIBRARY CONTAINER SIGNED_FILE [SECONDS]
 * Prints: "CF_PTOP <microseconds per call>" and "CF_CFS <microseconds per call>".
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "support/host_library.h"

int main(int argc, char** argv) {
  if (argc < 4) {
    fprintf(stderr, "usage: rate_host LIBRARY CONTAINER SIGNED_FILE [SECONDS]\n");
    return 2;
  }
  const double seconds = argc > 4 ? atof(argv[4]) : 1.0;
  Library lib = OpenLibrary(argv[1]);
  if (!lib) {
    fprintf(stderr, "cannot load %s\n", argv[1]);
    return 1;
  }
  PtopFn ptop = (PtopFn)FindExport(lib, "CF_PTOP");
  CfsFn cfs = (CfsFn)FindExport(lib, "CF_CFS");
  if (!ptop || !cfs) return 1;

  unsigned char container[313];
  FILE* f = fopen(argv[2], "rb");
  if (!f || fread(container, 1, sizeof container, f) != sizeof container) {
    fprintf(stderr, "cannot read %s\n", argv[2]);
    return 1;
  }
  fclose(f);

  static char text[1024];
  for (int i = 0; i < 1023; ++i) text[i] = (char)('a' + (i * 7) % 26);
  char sig[64];
  char* out = sig;
  if (ptop(container, text, &out) != 1) return 1;
  f = fopen(argv[3], "wb");
  if (!f) return 1;
  fwrite(text, 1, strlen(text), f);
  fwrite("\r\n; ", 1, 4, f);
  fwrite(sig, 1, strlen(sig), f);
  fclose(f);
  if (cfs(argv[3]) != 1) {
    fprintf(stderr, "the signed file does not verify\n");
    return 1;
  }

  /* Time batches until the time is up. */
  const char* short_text = "A text to sign";
  long calls = 0;
  double start = HostSeconds(), now = start;
  while (now - start < seconds) {
    for (int i = 0; i < 100; ++i) ptop(container, short_text, &out);
    calls += 100;
    now = HostSeconds();
  }
  printf("CF_PTOP %.2f\n", (now - start) * 1e6 / (double)calls);
  calls = 0;
  start = now = HostSeconds();
  while (now - start < seconds) {
    for (int i = 0; i < 100; ++i) cfs(argv[3]);
    calls += 100;
    now = HostSeconds();
  }
  printf("CF_CFS %.2f\n", (now - start) * 1e6 / (double)calls);
  remove(argv[3]);
  return 0;
}
