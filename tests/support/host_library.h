/*
 * The library as a host program loads it: at run time (LoadLibrary on
 * Windows, dlopen elsewhere), each export looked up by its plain name and
 * called with the C calling convention; with a monotonic clock for the hosts
 * that time the calls. C, for the test and benchmark hosts alike.
 */
#ifndef CF_TESTS_SUPPORT_HOST_LIBRARY_H
#define CF_TESTS_SUPPORT_HOST_LIBRARY_H

#include <stddef.h>
#include <string.h>

typedef void (*AnyFn)(void);

#if defined(_WIN32)
#include <windows.h>
typedef HMODULE Library;
static inline Library OpenLibrary(const char* path) {
  return LoadLibraryA(path);
}
static inline AnyFn FindExport(Library lib, const char* name) {
  return (AnyFn)GetProcAddress(lib, name);
}
static inline void CloseLibrary(Library lib) {
  FreeLibrary(lib);
}
static inline double HostSeconds(void) {
  LARGE_INTEGER f, c;
  QueryPerformanceFrequency(&f);
  QueryPerformanceCounter(&c);
  return (double)c.QuadPart / (double)f.QuadPart;
}
#define HOST_CDECL __cdecl
#else
#include <dlfcn.h>
#include <time.h>
typedef void* Library;
static inline Library OpenLibrary(const char* path) {
  return dlopen(path, RTLD_NOW | RTLD_LOCAL);
}
static inline AnyFn FindExport(Library lib, const char* name) {
  /* dlsym hands out an object pointer; copy its bits into a function pointer. */
  void* p = dlsym(lib, name);
  AnyFn fn = NULL;
  if (p) memcpy(&fn, &p, sizeof fn);
  return fn;
}
static inline void CloseLibrary(Library lib) {
  dlclose(lib);
}
static inline double HostSeconds(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}
#define HOST_CDECL
#endif

typedef int(HOST_CDECL* HbFn)(const void*, unsigned int, char*);
typedef int(HOST_CDECL* Ptop1Fn)(const char*, char*);
typedef int(HOST_CDECL* PtopFn)(const void*, const char*, char**);
typedef int(HOST_CDECL* CfsFn)(const char*);

#endif
