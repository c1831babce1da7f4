/*
 * A host that uses the library the way plug-in hosts and services with
 * thread pools do, many times over, and checks that it costs the process
 * nothing that stays:
 *
 *   lifetime_host LIBRARY KEY_CONTAINER SCRATCH_FILE cycles N
 *     N times: load the library, call every export (on this thread and on a
 *     worker thread that lives through all the cycles), unload it, and check
 *     that it is really gone from the process.
 *   lifetime_host LIBRARY KEY_CONTAINER SCRATCH_FILE threads N
 *     with the library loaded, N threads start and end, every other one
 *     calling the exports and the rest never calling in.
 *
 * Before and after the N rounds (after a few rounds to warm up) it counts
 * what the process holds: free thread-local slots (TlsAlloc on Windows,
 * pthread keys elsewhere), open handles or file descriptors, heap bytes in
 * use, and committed private memory (written private pages natively). It
 * prints the figures and exits 1 when the rounds kept more than noise: any
 * slot or handle, or more heap than a fixed allowance for cycles and 16 bytes
 * a thread for threads.
 */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "support/host_library.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dirent.h>
#include <malloc.h>
#include <pthread.h>
#include <unistd.h>
#endif

/* What a process holds, as far as a host can count it. */
typedef struct {
  long free_slots;
  long handles;
  long long heap_bytes;
  long long private_bytes;
} Usage;

#if defined(_WIN32)
static long FreeSlots(void) {
  static DWORD taken[4096];
  long n = 0;
  while (n < 4096) {
    DWORD slot = TlsAlloc();
    if (slot == TLS_OUT_OF_INDEXES) break;
    taken[n++] = slot;
  }
  for (long i = 0; i < n; ++i) TlsFree(taken[i]);
  return n;
}

/* Handle values are multiples of 4 and handed out low first; the scan goes
 * well past the value a new handle gets now. */
static long OpenHandles(void) {
  HANDLE probe = CreateEventA(NULL, TRUE, FALSE, NULL);
  const uintptr_t top = (uintptr_t)probe + 0x10000;
  CloseHandle(probe);
  long n = 0;
  for (uintptr_t h = 4; h < top; h += 4) {
    DWORD flags;
    if (GetHandleInformation((HANDLE)h, &flags)) ++n;
  }
  return n;
}

static long long HeapBytes(void) {
  HANDLE heaps[256];
  DWORD count = GetProcessHeaps(256, heaps);
  long long total = 0;
  for (DWORD i = 0; i < count && i < 256; ++i) {
    PROCESS_HEAP_ENTRY entry;
    entry.lpData = NULL;
    if (!HeapLock(heaps[i])) continue;
    while (HeapWalk(heaps[i], &entry))
      if (entry.wFlags & PROCESS_HEAP_ENTRY_BUSY) total += (long long)entry.cbData;
    HeapUnlock(heaps[i]);
  }
  return total;
}

static long long PrivateBytes(void) {
  long long total = 0;
  MEMORY_BASIC_INFORMATION m;
  const char* at = NULL;
  while (VirtualQuery(at, &m, sizeof m) == sizeof m) {
    if (m.State == MEM_COMMIT && m.Type == MEM_PRIVATE) total += (long long)m.RegionSize;
    const char* next = (const char*)m.BaseAddress + m.RegionSize;
    if (next <= at) break;
    at = next;
  }
  return total;
}

static int StillLoaded(const char* path) {
  const char* name = path;
  for (const char* p = path; *p; ++p)
    if (*p == '/' || *p == '\\') name = p + 1;
  return GetModuleHandleA(name) != NULL;
}
#else
static long FreeSlots(void) {
  static pthread_key_t taken[4096];
  long n = 0;
  while (n < 4096 && pthread_key_create(&taken[n], NULL) == 0) ++n;
  for (long i = 0; i < n; ++i) pthread_key_delete(taken[i]);
  return n;
}

static long OpenHandles(void) {
  DIR* dir = opendir("/proc/self/fd");
  long n = 0;
  if (dir == NULL) return -1;
  while (readdir(dir) != NULL) ++n;
  closedir(dir);
  return n;
}

static long long HeapBytes(void) {
  const struct mallinfo2 m = mallinfo2();
  return (long long)(m.uordblks + m.hblkhd);
}

/* Private pages touched (anonymous or copied on write), from smaps_rollup. */
static long long PrivateBytes(void) {
  FILE* f = fopen("/proc/self/smaps_rollup", "r");
  char line[256];
  long long total = 0;
  if (f == NULL) return -1;
  while (fgets(line, sizeof line, f)) {
    long long kb = 0;
    if (sscanf(line, "Private_Dirty: %lld kB", &kb) == 1) total += kb * 1024;
  }
  fclose(f);
  return total;
}

static int StillLoaded(const char* path) {
  void* again = dlopen(path, RTLD_NOW | RTLD_NOLOAD);
  if (again == NULL) return 0;
  dlclose(again);
  return 1;
}
#endif

/* The host's own slots, taken before the library loads, as large hosts
 * have: the library's then lie past the ones the system keeps in every
 * thread (64 TLS indexes on Windows, 32 pthread keys in glibc), where it
 * allocates storage for a thread that sets one. */
static void TakeHostSlots(void) {
  for (int i = 0; i < 64; ++i) {
#if defined(_WIN32)
    (void)TlsAlloc();
#else
    pthread_key_t key;
    (void)pthread_key_create(&key, NULL);
#endif
  }
}

static Usage Measure(void) {
  Usage u;
  u.free_slots = FreeSlots();
  u.handles = OpenHandles();
  u.heap_bytes = HeapBytes();
  u.private_bytes = PrivateBytes();
  return u;
}

/* ---- The calls ------------------------------------------------------------ */
typedef struct {
  HbFn hb;
  Ptop1Fn ptop1;
  PtopFn ptop;
  CfsFn cfs;
} Exports;

static const char* g_library;
static const char* g_signed_file;
static unsigned char g_container[313];

static int FindExports(Library lib, Exports* e) {
  e->hb = (HbFn)FindExport(lib, "CF_HB");
  e->ptop1 = (Ptop1Fn)FindExport(lib, "CF_PTOP1");
  e->ptop = (PtopFn)FindExport(lib, "CF_PTOP");
  e->cfs = (CfsFn)FindExport(lib, "CF_CFS");
  return e->hb && e->ptop1 && e->ptop && e->cfs;
}

static const char kText[] = "A text signed by a host that comes and goes";
static const char kAbc[] = "A9B864015E2ACD14FFF7C474974D2C0880F8EDF1000000000000000000000000";

/* One round of every export; 1 when each gave what it must. */
static int CallAll(const Exports* e) {
  char digest[65];
  char signature[61];
  char* place = signature;
  int ok = e->hb("abc", 3, digest) == 1 && strcmp(digest, kAbc) == 0;
  ok &= e->ptop1(NULL, digest) == 1;
  ok &= e->ptop(g_container, kText, &place) == 1 && strlen(signature) == 60;
  ok &= e->cfs(g_signed_file) == 1;
  return ok;
}

/* The signed file that CF_CFS checks: the text, the record's opening marker
 * and a signature text of the development key, whose pair is built in. */
static int WriteSignedFile(const Exports* e) {
  char signature[61];
  char* place = signature;
  FILE* f;
  if (e->ptop(g_container, kText, &place) != 1) return 0;
  f = fopen(g_signed_file, "wb");
  if (f == NULL) return 0;
  fwrite(kText, 1, sizeof kText - 1, f);
  fwrite("\r\n; ", 1, 4, f);
  fwrite(signature, 1, 60, f);
  return fclose(f) == 0;
}

/* ---- Threads ----------------------------------------------------------------- */
#if defined(_WIN32)
typedef HANDLE Thread;
typedef DWORD(WINAPI* ThreadBody)(void*);
#define THREAD_BODY(name) static DWORD WINAPI name(void* arg)
static Thread StartThread(ThreadBody body, void* arg) {
  return CreateThread(NULL, 64 * 1024, body, arg, STACK_SIZE_PARAM_IS_A_RESERVATION, NULL);
}
static void JoinThread(Thread t) {
  WaitForSingleObject(t, INFINITE);
  CloseHandle(t);
}
#else
typedef pthread_t Thread;
typedef void* (*ThreadBody)(void*);
#define THREAD_BODY(name) static void* name(void* arg)
static Thread StartThread(ThreadBody body, void* arg) {
  pthread_t t;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 256 * 1024);
  if (pthread_create(&t, &attr, body, arg) != 0) t = 0;
  pthread_attr_destroy(&attr);
  return t;
}
static void JoinThread(Thread t) {
  pthread_join(t, NULL);
}
#endif

/* A worker that lives through every load and unload. Each cycle it calls the
 * library that is loaded then, while the main thread waits. The hand-over is a
 * counter under the C library's own primitives (events on Windows). */
#if defined(_WIN32)
static HANDLE g_go, g_done;
static void Signal(HANDLE h) {
  SetEvent(h);
}
static void Await(HANDLE h) {
  WaitForSingleObject(h, INFINITE);
}
#else
static pthread_mutex_t g_lock = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t g_wake = PTHREAD_COND_INITIALIZER;
static int g_go_count, g_done_count;
static void Signal(int* counter) {
  pthread_mutex_lock(&g_lock);
  ++*counter;
  pthread_cond_broadcast(&g_wake);
  pthread_mutex_unlock(&g_lock);
}
static void Await(int* counter) {
  pthread_mutex_lock(&g_lock);
  while (*counter == 0) pthread_cond_wait(&g_wake, &g_lock);
  --*counter;
  pthread_mutex_unlock(&g_lock);
}
#define g_go (&g_go_count)
#define g_done (&g_done_count)
#endif

static const Exports* volatile g_worker_exports; /* null: the worker ends */
static volatile int g_worker_ok = 1;

THREAD_BODY(Worker) {
  (void)arg;
  for (;;) {
    Await(g_go);
    const Exports* e = g_worker_exports;
    if (e == NULL) break;
    g_worker_ok &= CallAll(e);
    Signal(g_done);
  }
  return 0;
}

static int g_failures = 0;

static void Expect(int ok, const char* what) {
  if (!ok) {
    printf("FAILED: %s\n", what);
    ++g_failures;
  }
}

static int OneCycle(int warm) {
  Exports e;
  Library lib = OpenLibrary(g_library);
  if (!lib) return 0;
  int ok = FindExports(lib, &e);
  if (ok && warm) ok = WriteSignedFile(&e);
  if (ok) {
    ok = CallAll(&e);
    g_worker_exports = &e;
    Signal(g_go);
    Await(g_done);
  }
  CloseLibrary(lib);
  return ok && !StillLoaded(g_library);
}

static int RunCycles(long n, Usage* before, Usage* after) {
  Thread worker = StartThread(Worker, NULL);
  int ok = worker != 0;
  for (long i = 0; ok && i < 8; ++i) ok = OneCycle(i == 0);
  *before = Measure();
  for (long i = 0; ok && i < n; ++i) ok = OneCycle(0);
  *after = Measure();
  g_worker_exports = NULL;
  Signal(g_go);
  JoinThread(worker);
  Expect(ok, "every cycle loaded, called and unloaded the library");
  Expect(g_worker_ok, "every call of the worker gave its result");
  return ok;
}

static const Exports* g_thread_exports;
static volatile long g_thread_failures = 0;

THREAD_BODY(CallingThread) {
  (void)arg;
  if (!CallAll(g_thread_exports)) ++g_thread_failures;
  return 0;
}

THREAD_BODY(IdleThread) {
  (void)arg;
  return 0;
}

enum { kBatch = 8 };

static int ThreadRound(long n) {
  for (long i = 0; i < n; i += kBatch) {
    Thread batch[kBatch];
    for (int k = 0; k < kBatch; ++k) {
      batch[k] = StartThread(k % 2 == 0 ? CallingThread : IdleThread, NULL);
      if (batch[k] == 0) return 0;
    }
    for (int k = 0; k < kBatch; ++k) JoinThread(batch[k]);
  }
  return 1;
}

static int RunThreads(long n, Usage* before, Usage* after) {
  Exports e;
  Library lib = OpenLibrary(g_library);
  if (!lib || !FindExports(lib, &e) || !WriteSignedFile(&e)) {
    Expect(0, "the library loads");
    return 0;
  }
  g_thread_exports = &e;
  int ok = ThreadRound(4 * kBatch);
  *before = Measure();
  ok = ok && ThreadRound(n);
  *after = Measure();
  CloseLibrary(lib);
  Expect(ok, "every thread started");
  Expect(g_thread_failures == 0, "every call on a thread gave its result");
  return ok;
}

int main(int argc, char** argv) {
  if (argc != 6 || (strcmp(argv[4], "cycles") != 0 && strcmp(argv[4], "threads") != 0)) {
    fprintf(stderr, "usage: lifetime_host LIBRARY KEY_CONTAINER SCRATCH_FILE cycles|threads N\n");
    return 2;
  }
  g_library = argv[1];
  g_signed_file = argv[3];
  const long n = atol(argv[5]);
  FILE* f = fopen(argv[2], "rb");
  if (f == NULL || fread(g_container, 1, sizeof g_container, f) != sizeof g_container) {
    fprintf(stderr, "cannot read the key container %s\n", argv[2]);
    return 2;
  }
  fclose(f);
#if defined(_WIN32)
  g_go = CreateEventA(NULL, FALSE, FALSE, NULL);
  g_done = CreateEventA(NULL, FALSE, FALSE, NULL);
#endif

  TakeHostSlots();
  const int cycles = strcmp(argv[4], "cycles") == 0;
  Usage before, after;
  const double start = HostSeconds();
  const int ran = cycles ? RunCycles(n, &before, &after) : RunThreads(n, &before, &after);
  const double seconds = HostSeconds() - start;
  if (!ran) return 1;

  const long slots = before.free_slots - after.free_slots;
  const long handles = after.handles - before.handles;
  const long long heap = after.heap_bytes - before.heap_bytes;
  const long long priv = after.private_bytes - before.private_bytes;
  printf("%ld %s in %.2f s (%.0f us each)\n", n, argv[4], seconds, seconds * 1e6 / (double)n);
  printf("  thread-local slots taken: %ld (%ld free before)\n", slots, before.free_slots);
  printf("  handles kept: %ld (%ld before)\n", handles, before.handles);
  printf("  heap bytes kept: %lld (%.2f per %s; %lld before)\n", heap, (double)heap / (double)n,
         cycles ? "cycle" : "thread", before.heap_bytes);
  printf("  private bytes kept: %lld (%.2f per %s; %lld before)\n", priv, (double)priv / (double)n,
         cycles ? "cycle" : "thread", before.private_bytes);

  /* The allowances are what one-time growth of the system's own (a lazily
   * made table, a heap's bookkeeping) may add; a cost per round exceeds them
   * at the sizes the suite runs. */
  Expect(slots <= 0, "no thread-local slot is kept");
  Expect(handles <= 0, "no handle is kept");
  if (cycles) {
    Expect(heap < 4096, "the heap is flat across the cycles");
    Expect(priv < 1024 * 1024, "private memory is flat across the cycles");
  } else {
    Expect(heap < 16 * n, "the heap grows by less than 16 bytes a thread");
    Expect(priv < 16 * n + 1024 * 1024, "private memory grows by less than 16 bytes a thread");
  }
  printf("%s\n", g_failures == 0 ? "nothing kept" : "FAILED");
  return g_failures == 0 ? 0 : 1;
}
