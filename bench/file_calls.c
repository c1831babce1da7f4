/*
 * The Win32 file calls that CF_CFS makes for one small file, each timed on
 * its own, so that bench/dll_rate.sh can show what of the DLL's CF_CFS under
 * Wine is the platform's: CreateFileA, GetFileType, GetFileSizeEx, one
 * ReadFile of the whole file and CloseHandle, in that order, ROUNDS times.
 *
 * Usage: file_calls.exe FILE [ROUNDS]
 * Prints one line per call, "<name> <microseconds per call>", then "all" for
 * the five together.
 */
#include <stdio.h>
#include <stdlib.h>
#include <windows.h>

static double Now(void) {
  LARGE_INTEGER f, c;
  QueryPerformanceFrequency(&f);
  QueryPerformanceCounter(&c);
  return (double)c.QuadPart / (double)f.QuadPart;
}

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: file_calls FILE [ROUNDS]\n");
    return 2;
  }
  const int rounds = argc > 2 ? atoi(argv[2]) : 2000;
  static char buffer[1 << 16];
  const char* names[5] = {"CreateFileA", "GetFileType", "GetFileSizeEx", "ReadFile",
                          "CloseHandle"};
  double spent[5] = {0, 0, 0, 0, 0};
  for (int r = 0; r < rounds; ++r) {
    double t0 = Now();
    HANDLE h = CreateFileA(argv[1], GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, NULL);
    double t1 = Now();
    if (h == INVALID_HANDLE_VALUE) {
      fprintf(stderr, "file_calls: cannot open %s\n", argv[1]);
      return 1;
    }
    DWORD type = GetFileType(h);
    double t2 = Now();
    LARGE_INTEGER size;
    BOOL sized = GetFileSizeEx(h, &size);
    double t3 = Now();
    DWORD got = 0;
    DWORD want = sized && size.QuadPart < (LONGLONG)sizeof buffer ? (DWORD)size.QuadPart + 1
                                                                  : (DWORD)sizeof buffer;
    BOOL read = ReadFile(h, buffer, want, &got, NULL);
    double t4 = Now();
    CloseHandle(h);
    double t5 = Now();
    if (type != FILE_TYPE_DISK || !sized || !read) {
      fprintf(stderr, "file_calls: %s is not a readable regular file\n", argv[1]);
      return 1;
    }
    spent[0] += t1 - t0;
    spent[1] += t2 - t1;
    spent[2] += t3 - t2;
    spent[3] += t4 - t3;
    spent[4] += t5 - t4;
  }
  double all = 0;
  for (int i = 0; i < 5; ++i) {
    printf("%s %.2f\n", names[i], spent[i] * 1e6 / rounds);
    all += spent[i];
  }
  printf("all %.2f\n", all * 1e6 / rounds);
  return 0;
}
