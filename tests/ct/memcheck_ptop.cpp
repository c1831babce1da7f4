// CF_PTOP under valgrind's memcheck with its secrets marked undefined: the
// private key material of the container (private length, private value and
// check value) and every byte of system randomness that fills the pool each
// load takes its fresh bytes from (keys/fresh_random.h). The library, built
// with its declassification points (src/declassify.h), makes only the
// finished signature and the verdicts of the container's checks defined
// again, so memcheck reports each branch and each memory address that
// depends on a secret anywhere between the container and the signature.
// valgrind's --error-exitcode turns a report into a failure; the program also
// counts the reports itself, refuses to run outside valgrind, and first
// checks that the marks reach the loaded key's private value and nonce
// counter, so that nothing passes for a clean run.
//
//   valgrind --error-exitcode=1 memcheck_ptop CONTAINER
//
// The suite runs it with the default kernels and once more with
// CFCRYPT_PORTABLE=1.
#include <valgrind/memcheck.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "cfcrypt.h"
#include "keys/signing_key.h"

namespace {

// Fresh bytes that differ from call to call (their values do not matter
// here), marked undefined as the secrets they stand for.
bool UndefinedRandom(void* buffer, std::size_t n) noexcept {
  static std::uint32_t state = 0x9E3779B9u;
  auto* out = static_cast<std::uint8_t*>(buffer);
  for (std::size_t i = 0; i < n; ++i) {
    state = state * 1664525u + 1013904223u;
    out[i] = static_cast<std::uint8_t>(state >> 24);
  }
  (void)VALGRIND_MAKE_MEM_UNDEFINED(buffer, n);
  return true;
}

// Marks the secret bytes of the scrambled blob undefined: marking them marks
// the deciphered ones, since unscrambling and deciphering are XORs.
void MarkKeyMaterial(std::vector<std::uint8_t>* blob) {
  (void)VALGRIND_MAKE_MEM_UNDEFINED(blob->data() + cf::kPrivateLengthAt, 1);
  (void)VALGRIND_MAKE_MEM_UNDEFINED(blob->data() + cf::kPrivateValueAt,
                                    cf::kPrivateValueSize + 2);  // and the check value
}

// True when every bit of the n bytes at p is undefined, asked without a report.
bool AllUndefined(const void* p, std::size_t n) {
  std::vector<std::uint8_t> vbits(n);
  if (VALGRIND_GET_VBITS(p, vbits.data(), n) != 1) return false;
  for (std::uint8_t v : vbits) {
    if (v != 0xFF) return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s CONTAINER\n", argv[0]);
    return 2;
  }
  if (RUNNING_ON_VALGRIND == 0) {
    std::fprintf(stderr, "%s: run me under valgrind --tool=memcheck\n", argv[0]);
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  std::vector<std::uint8_t> blob((std::istreambuf_iterator<char>(in)),
                                 std::istreambuf_iterator<char>());
  if (blob.size() != cf::kContainerSize) {
    std::fprintf(stderr, "%s: not a %zu-byte container\n", argv[1], cf::kContainerSize);
    return 2;
  }
  // The pool of system randomness is filled from here, so the loads take
  // their bytes through it as they do outside the test.
  cf::SetFreshPoolSource(UndefinedRandom);

  // The marks must reach the loaded key, or a clean run would prove nothing.
  MarkKeyMaterial(&blob);
  cf::SigningKey* key = cf::LoadPrivateKey(blob.data());
  if (key == nullptr) {
    std::fprintf(stderr, "the container does not load\n");
    return 1;
  }
  const bool marked = AllUndefined(key->private_value, 18) && AllUndefined(key->nonce_counter, 18);
  cf::ReleaseSigningKey(key);
  if (!marked) {
    std::fprintf(stderr, "the private value or the nonce counter is not undefined after loading\n");
    return 1;
  }

  const char* texts[] = {nullptr, "a", "Hello, world",
                         "a text long enough to take the content digest over two blocks of "
                         "sixty-four bytes each"};
  int signed_texts = 0;
  for (const char* text : texts) {
    for (int round = 0; round < 4; ++round) {
      MarkKeyMaterial(&blob);
      char out[CF_SIGNATURE_TEXT_SIZE] = {};
      char* place = out;
      if (CF_PTOP(blob.data(), text, &place) != 1) {
        std::fprintf(stderr, "CF_PTOP refused the container\n");
        return 1;
      }
      // The signature text is public: every byte of it must be defined.
      if (VALGRIND_CHECK_MEM_IS_DEFINED(out, sizeof out) != 0) return 1;
      ++signed_texts;
    }
  }
  const unsigned long errors = VALGRIND_COUNT_ERRORS;
  std::printf("%d signatures, %lu memcheck reports\n", signed_texts, errors);
  return errors == 0 ? 0 : 1;
}
