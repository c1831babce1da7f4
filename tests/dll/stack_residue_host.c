/*
 * A host that signs once and then looks at the stale stack below its own
 * frame for the private value, as a hostile host (or whatever it runs next)
 * could. The library is opened lazily (RTLD_LAZY), as most hosts open it, so
 * that any symbol the library left for the dynamic loader to bind on first
 * use would be bound inside the signing call, and the loader's register
 * spills would land on this stack.
 *
 * Usage: stack_residue_host LIBRARY CONTAINER PRIVATE_HEX
 *   PRIVATE_HEX: the container's private value, 18 bytes in memory order.
 * Exits 0 when no 4 or more consecutive bytes of the private value are left.
 */
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

typedef int (*PtopFn)(const void*, const char*, char**);

enum { kProbe = 256 * 1024, kValue = 18, kLimit = 4 };

static unsigned char g_snapshot[kProbe];

/* Both run from main at the same depth, so the probe's frame covers what
 * the signing call's frames used. */
__attribute__((noinline)) static void ClearBelow(void) {
  volatile unsigned char area[kProbe];
  for (size_t i = 0; i < kProbe; ++i) area[i] = 0;
  (void)area[0];
}

__attribute__((noinline)) static int Sign(PtopFn ptop, const unsigned char* container) {
  char signature[61];
  char* place = signature;
  return ptop(container, "stale stack", &place);
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
__attribute__((noinline)) static void Snapshot(void) {
  volatile unsigned char area[kProbe];
  for (size_t i = 0; i < kProbe; ++i) g_snapshot[i] = area[i];
}
#pragma GCC diagnostic pop

static size_t LongestRun(const unsigned char* value, size_t n, size_t* where) {
  size_t best = 0;
  for (size_t at = 0; at < kProbe; ++at) {
    for (size_t from = 0; from < n; ++from) {
      size_t run = 0;
      while (at + run < kProbe && from + run < n && g_snapshot[at + run] == value[from + run])
        ++run;
      if (run > best) {
        best = run;
        *where = at;
      }
    }
  }
  return best;
}

int main(int argc, char** argv) {
  if (argc != 4 || strlen(argv[3]) != 2 * kValue) {
    fprintf(stderr, "usage: stack_residue_host LIBRARY CONTAINER PRIVATE_HEX\n");
    return 2;
  }
  unsigned char value[kValue];
  for (int i = 0; i < kValue; ++i) {
    unsigned byte = 0;
    if (sscanf(argv[3] + 2 * i, "%2x", &byte) != 1) return 2;
    value[i] = (unsigned char)byte;
  }
  unsigned char container[313];
  FILE* f = fopen(argv[2], "rb");
  if (f == NULL || fread(container, 1, sizeof container, f) != sizeof container) {
    fprintf(stderr, "cannot read the container %s\n", argv[2]);
    return 2;
  }
  fclose(f);
  void* lib = dlopen(argv[1], RTLD_LAZY | RTLD_LOCAL);
  if (lib == NULL) {
    fprintf(stderr, "cannot load %s: %s\n", argv[1], dlerror());
    return 2;
  }
  void* sym = dlsym(lib, "CF_PTOP");
  PtopFn ptop = NULL;
  if (sym != NULL) memcpy(&ptop, &sym, sizeof ptop);
  if (ptop == NULL) return 2;

  /* The first call is the one that would bind lazily. */
  ClearBelow();
  const int signed_ok = Sign(ptop, container);
  Snapshot();
  memset(container, 0, sizeof container);
  if (signed_ok != 1) {
    fprintf(stderr, "CF_PTOP refused the container\n");
    return 2;
  }
  size_t where = 0;
  const size_t run = LongestRun(value, kValue, &where);
  printf("longest run of private value bytes on the stale stack: %zu (at %zu)\n", run, where);
  return run < kLimit ? 0 : 1;
}
