/*
 * A host program for an MSVC-style link: built with clang for
 * i686-pc-windows-msvc and linked by lld-link against the zip's cfcrypt.lib
 * and nothing else but KERNEL32 (no C runtime, so no Windows SDK is needed).
 * Prints CF_HB of "abc"; exits 0 when it is the published digest and CF_CFS
 * refuses a null path.
 */
#include "cfcrypt.h"

__declspec(dllimport) void* __stdcall GetStdHandle(unsigned long which);
__declspec(dllimport) int __stdcall WriteFile(void* file, const void* data, unsigned long size,
                                              unsigned long* written, void* overlapped);
__declspec(dllimport) void __stdcall ExitProcess(unsigned int code);

void __cdecl HostMain(void) {
  /* SHA-0 of "abc" (FIPS 180), each result word least significant byte first. */
  static const char kAbc[] = "A9B864015E2ACD14FFF7C474974D2C0880F8EDF1000000000000000000000000";
  char out[CF_DIGEST_TEXT_SIZE];
  unsigned long written = 0;
  int i;
  int same = CF_HB("abc", 3, out) == 1;
  for (i = 0; same && i < CF_DIGEST_TEXT_SIZE; ++i) same = out[i] == kAbc[i];
  out[CF_DIGEST_TEXT_SIZE - 1] = '\n';
  WriteFile(GetStdHandle((unsigned long)-11), out, CF_DIGEST_TEXT_SIZE, &written, 0);
  ExitProcess(same && CF_CFS(0) == 0 ? 0 : 1);
}
