/*
 * The 32-bit Windows calling convention promises a stack aligned to 4 bytes
 * only, and hosts built with other compilers keep no more. This host calls
 * every export of cfcrypt.dll with the stack pointer at each of the four
 * 4-byte offsets from a 16-byte boundary, and checks that every call gives
 * what the aligned call gives: an export that assumed 16-byte alignment (an
 * SSE spill to an aligned slot) would fault on three of them.
 *
 * Usage: misaligned_host cfcrypt.dll KEY_CONTAINER SCRATCH_FILE
 */
#include <stdio.h>
#include <string.h>
#include <windows.h>

typedef int(__cdecl* AnyExport)(void);

/*
 * Calls fn(a0, a1, a2) (cdecl) with esp = 16n + r at the call instruction,
 * r in {0, 4, 8, 12}; an export that takes fewer arguments ignores the rest.
 * esp is kept in edi, which the callee preserves.
 */
static int CallAt(AnyExport fn, const void* a0, const void* a1, const void* a2, unsigned r) {
  unsigned pad = (20u - r) % 16u; /* 16m - pad - 12 bytes of arguments = 16n + r */
  int result;
  __asm__ volatile(
      "movl %%esp, %%edi\n\t"
      "andl $-16, %%esp\n\t"
      "subl %%eax, %%esp\n\t"
      "pushl %%esi\n\t"
      "pushl %%edx\n\t"
      "pushl %%ecx\n\t"
      "call *%%ebx\n\t"
      "movl %%edi, %%esp\n\t"
      : "=a"(result), "+c"(a0), "+d"(a1)
      : "0"(pad), "b"(fn), "S"(a2)
      : "edi", "memory", "cc");
  return result;
}

static int g_failures = 0;

static void Expect(int ok, const char* what, unsigned r) {
  if (!ok) {
    printf("FAILED at offset %u: %s\n", r, what);
    ++g_failures;
  }
}

int main(int argc, char** argv) {
  if (argc != 4) {
    fprintf(stderr, "usage: misaligned_host LIBRARY KEY_CONTAINER SCRATCH_FILE\n");
    return 2;
  }
  HMODULE lib = LoadLibraryA(argv[1]);
  if (!lib) {
    printf("FAILED: cannot load %s\n", argv[1]);
    return 1;
  }
  AnyExport hb = (AnyExport)GetProcAddress(lib, "CF_HB");
  AnyExport ptop1 = (AnyExport)GetProcAddress(lib, "CF_PTOP1");
  AnyExport ptop = (AnyExport)GetProcAddress(lib, "CF_PTOP");
  AnyExport cfs = (AnyExport)GetProcAddress(lib, "CF_CFS");
  if (!hb || !ptop1 || !ptop || !cfs) {
    printf("FAILED: an export is missing\n");
    return 1;
  }
  unsigned char container[313];
  FILE* f = fopen(argv[2], "rb");
  if (!f || fread(container, 1, sizeof container, f) != sizeof container) {
    printf("FAILED: cannot read the key container %s\n", argv[2]);
    return 1;
  }
  fclose(f);

  static const char kText[] = "A text signed on a stack of every alignment";
  char want_hb[65], want_ptop1[65];
  CallAt(hb, kText, (const void*)(sizeof kText - 1), want_hb, 0);
  CallAt(ptop1, kText, want_ptop1, NULL, 0);
  for (unsigned r = 0; r < 16; r += 4) {
    char out[65];
    char sig[61];
    char* sig_ptr = sig;
    memset(out, 0, sizeof out);
    Expect(CallAt(hb, kText, (const void*)(sizeof kText - 1), out, r) == 1 &&
               strcmp(out, want_hb) == 0,
           "CF_HB", r);
    memset(out, 0, sizeof out);
    Expect(CallAt(ptop1, kText, out, NULL, r) == 1 && strcmp(out, want_ptop1) == 0, "CF_PTOP1", r);
    memset(sig, 0, sizeof sig);
    const int signed_ok = CallAt(ptop, container, kText, &sig_ptr, r) == 1;
    Expect(signed_ok, "CF_PTOP", r);
    if (!signed_ok) continue;
    /* The text, the record's opening marker and the signature text make
       signed data that the built-in key (the development key's pair) passes. */
    f = fopen(argv[3], "wb");
    if (!f) {
      printf("FAILED: cannot write %s\n", argv[3]);
      return 1;
    }
    fwrite(kText, 1, sizeof kText - 1, f);
    fwrite("\r\n; ", 1, 4, f);
    fwrite(sig, 1, 60, f);
    fclose(f);
    Expect(CallAt(cfs, argv[3], NULL, NULL, r) == 1, "CF_CFS", r);
  }
  FreeLibrary(lib);
  printf("%s\n", g_failures == 0 ? "every export ran on every stack alignment" : "FAILED");
  return g_failures == 0 ? 0 : 1;
}
