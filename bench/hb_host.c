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

#if defined(_WIN32)
#include <windows.h>
typedef int(__cdecl* HbFn)(const void*, unsigned int, char*);
typedef int(__cdecl* CfsFn)(const char*);
static void* Find(const char* path, const char* name) {
  HMODULE lib = LoadLibraryA(path);
  return lib ? (void*)GetProcAddress(lib, name) : NULL;
}
static double Seconds(void) {
  LARGE_INTEGER f, c;
  QueryPerformanceFrequency(&f);
  QueryPerformanceCounter(&c);
  return (double)c.QuadPart / (double)f.QuadPart;
}
#else
#include <dlfcn.h>
#include <time.h>
typedef int (*HbFn)(const void*, unsigned int, char*);
typedef int (*CfsFn)(const char*);
static void* Find(const char* path, const char* name) {
  void* lib = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  return lib ? dlsym(lib, name) : NULL;
}
static double Seconds(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (double)ts.tv_sec + (double)ts.tv_nsec * 1e-9;
}
#endif

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: hb_host LIBRARY [MiB] [rounds]\n");
    return 2;
  }
  if (argc == 4 && strcmp(argv[2], "--cfs") == 0) {
    void* p = Find(argv[1], "CF_CFS");
    CfsFn cfs = NULL;
    if (!p) return 2;
    memcpy(&cfs, &p, sizeof cfs);
    const double start = Seconds();
    const int ok = cfs(argv[3]);
    printf("CF_CFS %d in %.3f s\n", ok, Seconds() - start);
    return ok ? 0 : 1;
  }
  void* p = Find(argv[1], "CF_HB");
  HbFn hb = NULL;
  if (p) memcpy(&hb, &p, sizeof hb);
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
    const double start = Seconds();
    if (!hb(data, n, out)) return 1;
    const double took = Seconds() - start;
    if (took < best) best = took;
  }
  printf("%.0f MB/s %s\n", (double)n / best / 1e6, out);
  free(data);
  return 0;
}
