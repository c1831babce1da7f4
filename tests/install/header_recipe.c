/*
 * What cfcrypt.h tells a host developer, done the way the header says, from
 * C, against the library (natively, and the DLL under Wine): the version
 * macros agree with each other, the examples give what they promise, and a
 * signature text with the opening marker in front of it, appended to the
 * text it signed, is signed data that CF_CFS accepts.
 *
 *   header_recipe BUILTIN_KEY_CONTAINER WORK_FILE
 */
#include <stdio.h>
#include <string.h>

#include "cfcrypt.h"

static int failures = 0;

static void Expect(int ok, const char* what) {
  if (!ok) {
    printf("FAIL: %s\n", what);
    ++failures;
  }
}

static int WriteFile(const char* path, const char* a, size_t na, const char* b, size_t nb) {
  FILE* f = fopen(path, "wb");
  int ok;
  if (!f) return 0;
  ok = fwrite(a, 1, na, f) == na && fwrite(b, 1, nb, f) == nb;
  return fclose(f) == 0 && ok;
}

int main(int argc, char** argv) {
  static const char kAbc[] = "A9B864015E2ACD14FFF7C474974D2C0880F8EDF1000000000000000000000000";
  const char* text = "Hello, world";
  char version[32], digest[CF_DIGEST_TEXT_SIZE], other[CF_DIGEST_TEXT_SIZE];
  char signature[CF_SIGNATURE_TEXT_SIZE], data[64];
  char* place = signature;
  unsigned char container[CF_KEY_CONTAINER_SIZE];
  FILE* f;
  size_t n;

  if (argc != 3) {
    fprintf(stderr, "usage: header_recipe BUILTIN_KEY_CONTAINER WORK_FILE\n");
    return 2;
  }
  sprintf(version, "%d.%d.%d", CFCRYPT_VERSION_MAJOR, CFCRYPT_VERSION_MINOR, CFCRYPT_VERSION_PATCH);
  Expect(strcmp(version, CFCRYPT_VERSION_STRING) == 0, "version string and numbers");
  Expect(strlen(CF_RECORD_OPENING_MARKER) + CF_SIGNATURE_TEXT_SIZE - 1 == CF_SIGNATURE_RECORD_SIZE,
         "the opening marker and a signature text make a record");

  Expect(CF_HB("abc", 3, digest) == 1 && strcmp(digest, kAbc) == 0, "CF_HB example");
  Expect(CF_PTOP1("abc", other) == 1 && strcmp(other, kAbc) == 0, "CF_PTOP1 example");
  Expect(CF_PTOP1(NULL, digest) == 1 && CF_PTOP1("]~-~[", other) == 1 && strcmp(digest, other) == 0,
         "a null text is the default text");

  f = fopen(argv[1], "rb");
  n = f ? fread(container, 1, sizeof container, f) : 0;
  if (f) fclose(f);
  if (n != sizeof container) {
    fprintf(stderr, "cannot read %s\n", argv[1]);
    return 2;
  }
  Expect(CF_PTOP(container, text, &place) == 1, "CF_PTOP example");
  memset(container, 0, sizeof container);
  Expect(place == signature, "CF_PTOP leaves the caller's pointer as it was");
  Expect(strlen(signature) == CF_SIGNATURE_TEXT_SIZE - 1, "a signature text is 60 bytes");

  /* Signed data: the text, the opening marker, the signature text. */
  memcpy(data, CF_RECORD_OPENING_MARKER, 4);
  memcpy(data + 4, signature, CF_SIGNATURE_TEXT_SIZE - 1);
  Expect(WriteFile(argv[2], text, strlen(text), data, CF_SIGNATURE_RECORD_SIZE) &&
             CF_CFS(argv[2]) == 1,
         "CF_CFS accepts the text with its signature record");
  Expect(WriteFile(argv[2], "Hello, World", strlen(text), data, CF_SIGNATURE_RECORD_SIZE) &&
             CF_CFS(argv[2]) == 0,
         "CF_CFS refuses it once the text changed");
  Expect(WriteFile(argv[2], text, strlen(text), data + 4, CF_SIGNATURE_TEXT_SIZE - 1) &&
             CF_CFS(argv[2]) == 0,
         "CF_CFS refuses it without the opening marker");
  remove(argv[2]);

  if (failures == 0) printf("the header's recipe holds\n");
  return failures == 0 ? 0 : 1;
}
