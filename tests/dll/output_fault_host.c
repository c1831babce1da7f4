/*
 * A host whose output pointer for CF_PTOP faults, as hosts' bad pointers do,
 * and that catches the fault the way hosts wrapped in fault handlers do (a
 * vectored handler on Windows, a SIGSEGV handler that jumps out elsewhere):
 * the call is abandoned at the faulting write, nothing of it is unwound. The
 * host then searches every readable byte of its own memory for the private
 * value of the key it signed with.
 *
 * The output lies 16 bytes before a page that cannot be written, so the
 * copy of the 61-byte signature text faults part way. Afterwards the host
 * signs once more, normally, to show that the library still works.
 *
 * Usage: output_fault_host LIBRARY CONTAINER PRIVATE_HEX
 *   PRIVATE_HEX: the container's private value, 18 bytes in memory order.
 * Exits 0 when the fault was caught and no 8 consecutive bytes of the
 * private value are left anywhere in the process.
 */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "support/host_library.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <setjmp.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

enum { kValue = 18, kRun = 8, kMask = 0x5A, kChunk = 1 << 16 };

/* The value is held masked, so that the host itself never holds it. */
static unsigned char g_masked[kValue];
static unsigned char g_starts[256]; /* 1 for a byte that starts a window */

static size_t g_page;
static unsigned char* g_fence; /* the page that faults */
static long g_found = 0;

/* ---- The search --------------------------------------------------------------- */
/* Searches n bytes at p (at address `where` in the process) for a window of
 * kRun bytes of the value; prints each and counts them. */
static void Search(const unsigned char* p, size_t n, uintptr_t where, const char* what) {
  for (size_t at = 0; at + kRun <= n; ++at) {
    if (!g_starts[p[at]]) continue;
    for (int from = 0; from + kRun <= kValue; ++from) {
      int run = 0;
      while (from + run < kValue && at + (size_t)run < n &&
             (unsigned char)(p[at + (size_t)run] ^ kMask) == g_masked[from + run])
        ++run;
      if (run >= kRun) {
        printf("  %d bytes of the private value (from byte %d) at %#lx in %s\n", run, from,
               (unsigned long)(where + at), what);
        ++g_found;
        at += (size_t)run - 1;
        break;
      }
    }
  }
}

static unsigned char g_chunk[kChunk + kValue];

#if defined(_WIN32)
static void SearchProcess(void) {
  MEMORY_BASIC_INFORMATION m;
  const char* at = NULL;
  while (VirtualQuery(at, &m, sizeof m) == sizeof m) {
    const DWORD readable = PAGE_READONLY | PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_READ |
                           PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;
    const char* next = (const char*)m.BaseAddress + m.RegionSize;
    if (m.State == MEM_COMMIT && (m.Protect & readable) && !(m.Protect & PAGE_GUARD)) {
      const char* what = m.Type == MEM_IMAGE    ? "an image"
                         : m.Type == MEM_MAPPED ? "a mapping"
                                                : "private memory";
      for (const char* p = (const char*)m.BaseAddress; p < next; p += kChunk) {
        SIZE_T want = (SIZE_T)(next - p) < kChunk + kValue ? (SIZE_T)(next - p) : kChunk + kValue;
        SIZE_T got = 0;
        /* Read, not touched: a page may go away or change protection. */
        if (ReadProcessMemory(GetCurrentProcess(), p, g_chunk, want, &got) && got > 0)
          Search(g_chunk, got, (uintptr_t)p, what);
      }
    }
    if (next <= at) break;
    at = next;
  }
}
#else
static void SearchProcess(void) {
  FILE* maps = fopen("/proc/self/maps", "r");
  int mem = open("/proc/self/mem", O_RDONLY);
  char line[512];
  if (maps == NULL || mem < 0) {
    printf("FAILED: cannot read the process's memory\n");
    exit(1);
  }
  while (fgets(line, sizeof line, maps)) {
    unsigned long from = 0, to = 0;
    char perms[8] = "", name[256] = "";
    if (sscanf(line, "%lx-%lx %7s %*s %*s %*s %255[^\n]", &from, &to, perms, name) < 3) continue;
    if (perms[0] != 'r' || strcmp(name, "[vvar]") == 0 || strcmp(name, "[vsyscall]") == 0) continue;
    for (unsigned long p = from; p < to; p += kChunk) {
      size_t want = to - p < kChunk + kValue ? to - p : kChunk + kValue;
      ssize_t got = pread(mem, g_chunk, want, (off_t)p);
      if (got > 0) Search(g_chunk, (size_t)got, p, name[0] ? name : "anonymous memory");
    }
  }
  close(mem);
  fclose(maps);
}
#endif

/* ---- The fault ------------------------------------------------------------------ */
#if defined(_WIN32)
/* __builtin_setjmp keeps the frame pointer, the resume address and the stack
 * pointer in words 0 to 2; the handler sends the faulting thread there. */
static void* g_resume[5];

static LONG CALLBACK CatchFence(EXCEPTION_POINTERS* info) {
  const EXCEPTION_RECORD* r = info->ExceptionRecord;
  if (r->ExceptionCode != EXCEPTION_ACCESS_VIOLATION || r->NumberParameters < 2) {
    return EXCEPTION_CONTINUE_SEARCH;
  }
  const unsigned char* at = (const unsigned char*)r->ExceptionInformation[1];
  if (at < g_fence || at >= g_fence + g_page) return EXCEPTION_CONTINUE_SEARCH;
  CONTEXT* c = info->ContextRecord;
#if defined(_WIN64)
  c->Rbp = (DWORD64)g_resume[0];
  c->Rip = (DWORD64)g_resume[1];
  c->Rsp = (DWORD64)g_resume[2];
#else
  c->Ebp = (DWORD)g_resume[0];
  c->Eip = (DWORD)g_resume[1];
  c->Esp = (DWORD)g_resume[2];
#endif
  return EXCEPTION_CONTINUE_EXECUTION;
}

static unsigned char* FencedPages(void) {
  SYSTEM_INFO si;
  GetSystemInfo(&si);
  g_page = si.dwPageSize;
  unsigned char* p = VirtualAlloc(NULL, 2 * g_page, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
  DWORD old;
  if (p == NULL || !VirtualProtect(p + g_page, g_page, PAGE_NOACCESS, &old)) return NULL;
  return p;
}

/* 1 when the call faulted and the handler brought the thread back here. */
static __attribute__((noinline)) int SignFaulting(PtopFn ptop, const void* container, char* out) {
  PVOID handler = AddVectoredExceptionHandler(1, CatchFence);
  int caught = 0;
  if (__builtin_setjmp(g_resume) == 0) {
    (void)ptop(container, "a text whose signature cannot be written", &out);
  } else {
    caught = 1;
  }
  RemoveVectoredExceptionHandler(handler);
  return caught;
}
#else
static sigjmp_buf g_resume;

static void CatchFence(int sig, siginfo_t* info, void* context) {
  (void)context;
  const unsigned char* at = (const unsigned char*)info->si_addr;
  if (at >= g_fence && at < g_fence + g_page) siglongjmp(g_resume, 1);
  signal(sig, SIG_DFL); /* any other fault ends the host as it would have */
}

static unsigned char* FencedPages(void) {
  g_page = (size_t)sysconf(_SC_PAGESIZE);
  unsigned char* p =
      mmap(NULL, 2 * g_page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED || mprotect(p + g_page, g_page, PROT_NONE) != 0) return NULL;
  return p;
}

static __attribute__((noinline)) int SignFaulting(PtopFn ptop, const void* container, char* out) {
  struct sigaction catch_it, segv, bus;
  memset(&catch_it, 0, sizeof catch_it);
  catch_it.sa_sigaction = CatchFence;
  catch_it.sa_flags = SA_SIGINFO;
  sigemptyset(&catch_it.sa_mask);
  sigaction(SIGSEGV, &catch_it, &segv);
  sigaction(SIGBUS, &catch_it, &bus);
  volatile int caught = 0;
  if (sigsetjmp(g_resume, 1) == 0) {
    (void)ptop(container, "a text whose signature cannot be written", &out);
  } else {
    caught = 1;
  }
  sigaction(SIGSEGV, &segv, NULL);
  sigaction(SIGBUS, &bus, NULL);
  return caught;
}
#endif

int main(int argc, char** argv) {
  if (argc != 4 || strlen(argv[3]) != 2 * kValue) {
    fprintf(stderr, "usage: output_fault_host LIBRARY CONTAINER PRIVATE_HEX\n");
    return 2;
  }
  for (int i = 0; i < kValue; ++i) {
    unsigned byte = 0;
    if (sscanf(argv[3] + 2 * i, "%2x", &byte) != 1) return 2;
    g_masked[i] = (unsigned char)(byte ^ kMask);
    byte = 0;
  }
  for (int i = 0; i + kRun <= kValue; ++i) g_starts[(unsigned char)(g_masked[i] ^ kMask)] = 1;

  static unsigned char container[313];
  FILE* f = fopen(argv[2], "rb");
  if (f == NULL || fread(container, 1, sizeof container, f) != sizeof container) {
    fprintf(stderr, "cannot read the container %s\n", argv[2]);
    return 2;
  }
  fclose(f);
  Library lib = OpenLibrary(argv[1]);
  PtopFn ptop = lib ? (PtopFn)FindExport(lib, "CF_PTOP") : NULL;
  unsigned char* pages = FencedPages();
  if (ptop == NULL || pages == NULL) {
    fprintf(stderr, "cannot load %s or set up the pages\n", argv[1]);
    return 2;
  }
  g_fence = pages + g_page;

  char signature[61];
  char* place = signature;
  const int first = ptop(container, "a text signed before the fault", &place);
  const int caught = SignFaulting(ptop, container, (char*)(g_fence - 16));
  place = signature;
  const int after = ptop(container, "a text signed after the fault", &place);
  printf("signed before: %d, fault caught: %d, signed after: %d\n", first, caught, after);

  SearchProcess();
  printf("%ld places hold %d or more bytes of the private value\n", g_found, (int)kRun);
  CloseLibrary(lib);
  return first == 1 && caught && after == 1 && strlen(signature) == 60 && g_found == 0 ? 0 : 1;
}
