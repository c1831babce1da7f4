/*
 * A complete small host program over cfcrypt, linked against the library
 * (cfcrypt.dll through its import library on Windows, libcfcrypt.so on Linux).
 *
 *   host_example CONTAINER FILE
 *
 * Prints the digest of a text, signs that text with the key container, and
 * checks that FILE carries a valid signature of the library's built-in key.
 * Exit status: 0 when the file checks out, 1 when it does not, 2 on errors.
 */
#include <stdio.h>
#include <string.h>

#include "cfcrypt.h"

static int ReadContainer(const char* path, unsigned char container[CF_KEY_CONTAINER_SIZE]) {
  FILE* f = fopen(path, "rb");
  size_t got;
  if (!f) return 0;
  got = fread(container, 1, CF_KEY_CONTAINER_SIZE, f);
  fclose(f);
  return got == CF_KEY_CONTAINER_SIZE;
}

int main(int argc, char** argv) {
  const char* text = "Hello from a host program";
  char digest[CF_DIGEST_TEXT_SIZE];
  unsigned char container[CF_KEY_CONTAINER_SIZE];
  char signature[CF_SIGNATURE_TEXT_SIZE];
  char* signature_out = signature;

  if (argc != 3) {
    fprintf(stderr, "usage: host_example CONTAINER FILE\n");
    return 2;
  }

  /* 1. The digest of a text: 64 hexadecimal digits. */
  if (!CF_PTOP1(text, digest)) {
    fprintf(stderr, "CF_PTOP1 failed\n");
    return 2;
  }
  printf("digest:    %s\n", digest);

  /* 2. A detached signature of the same text. CF_PTOP takes the address of
   *    the caller's pointer to a buffer of at least 61 bytes. */
  if (!ReadContainer(argv[1], container)) {
    fprintf(stderr, "cannot read the key container %s\n", argv[1]);
    return 2;
  }
  if (!CF_PTOP(container, text, &signature_out)) {
    memset(container, 0, sizeof container); /* the container holds the private key */
    fprintf(stderr, "CF_PTOP refused the key container\n");
    return 2;
  }
  /* The signature text is 58 printable characters and two bytes 0xAD. */
  printf("signature: %.58s\\xAD\\xAD (%u bytes)\n", signature, (unsigned)strlen(signature));
  memset(container, 0, sizeof container); /* the container holds the private key */

  /* 3. A signed file: 1 when it ends with a valid record of the built-in key. */
  if (CF_CFS(argv[2])) {
    printf("%s: OK\n", argv[2]);
    return 0;
  }
  printf("%s: FAILED\n", argv[2]);
  return 1;
}
