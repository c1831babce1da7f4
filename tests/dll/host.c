/*
 * A host program as desktop programs use the library: it loads the shared
 * library at run time (LoadLibrary on Windows, dlopen elsewhere), looks the
 * exports up by their plain names, and calls them with the C calling
 * convention. It checks the known digests, then prints one line per call so
 * that two builds can be compared line for line.
 *
 * Usage: host LIBRARY   (exit 0 when every check passed)
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "support/host_library.h"

static int g_failures = 0;

static void Expect(int ok, const char* what) {
  if (!ok) {
    printf("FAILED: %s\n", what);
    ++g_failures;
  }
}

int main(int argc, char** argv) {
  const char* path = argc > 1 ? argv[1] : "cfcrypt.dll";
  Library lib = OpenLibrary(path);
  if (!lib) {
    printf("cannot load %s\n", path);
    return 2;
  }
  HbFn hb = (HbFn)FindExport(lib, "CF_HB");
  Ptop1Fn ptop1 = (Ptop1Fn)FindExport(lib, "CF_PTOP1");
  PtopFn ptop = (PtopFn)FindExport(lib, "CF_PTOP");
  CfsFn cfs = (CfsFn)FindExport(lib, "CF_CFS");
  if (!hb || !ptop1 || !ptop || !cfs) {
    printf("missing export\n");
    return 2;
  }

  /* SHA-0 of "abc" and of the 56-byte message of FIPS 180, each result word
   * least significant byte first, padded to 64 digits. */
  static const char kAbc[] = "A9B864015E2ACD14FFF7C474974D2C0880F8EDF1000000000000000000000000";
  static const char kLong[] = "E16E51D2AF5BFAACC4C1DF334438E471C834F19E000000000000000000000000";
  static const char kMsg56[] = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
  char out[65];
  char text[1201];
  int i;

  memset(out, 'x', sizeof out);
  Expect(hb("abc", 3, out) == 1 && strcmp(out, kAbc) == 0, "CF_HB abc");
  Expect(ptop1("abc", out) == 1 && strcmp(out, kAbc) == 0, "CF_PTOP1 abc");
  Expect(hb(kMsg56, 56, out) == 1 && strcmp(out, kLong) == 0, "CF_HB 56-byte message");
  memset(out, 'x', sizeof out);
  Expect(hb("abc", 0, out) == 0 && out[0] == 'x', "CF_HB count 0 leaves the output");
  Expect(hb(NULL, 3, out) == 0 && out[0] == 'x', "CF_HB null data leaves the output");
  Expect(ptop1("abc", NULL) == 0, "CF_PTOP1 null output");
  Expect(cfs(NULL) == 0, "CF_CFS null path");
#if defined(_WIN32)
  /* An access fault on a caller's pointer is caught inside the DLL. The first
   * 64 KiB of the address space are never mapped. */
  memset(out, 'x', sizeof out);
  Expect(hb((const void*)(INT_PTR)0x40, 100, out) == 0 && out[0] == 'x', "CF_HB bad pointer");
  Expect(ptop1((const char*)(INT_PTR)0x40, out) == 0 && out[0] == '\0', "CF_PTOP1 bad pointer");
  Expect(hb("abc", 3, out) == 1 && strcmp(out, kAbc) == 0, "CF_HB after a caught fault");
#endif

  /* Lines to compare across builds. */
  ptop1(NULL, out);
  printf("CF_PTOP1 null %s\n", out);
  ptop1("", out);
  printf("CF_PTOP1 empty %s\n", out);
  ptop1("]~-~[", out);
  printf("CF_PTOP1 default-text %s\n", out);
  for (i = 0; i < 1200; ++i) text[i] = (char)('A' + i % 26);
  for (i = 1; i <= 1200; i = i < 64 ? i + 1 : i * 3 / 2) {
    char saved = text[i];
    text[i] = '\0';
    ptop1(text, out);
    printf("CF_PTOP1 %d %s\n", i, out);
    hb(text, (unsigned)i, out);
    printf("CF_HB %d %s\n", i, out);
    text[i] = saved;
  }
  {
    unsigned char bytes[256];
    for (i = 0; i < 256; ++i) bytes[i] = (unsigned char)i;
    hb(bytes, 256, out);
    printf("CF_HB bytes0-255 %s\n", out);
  }
  CloseLibrary(lib);
  printf("%d failed\n", g_failures);
  return g_failures == 0 ? 0 : 1;
}
