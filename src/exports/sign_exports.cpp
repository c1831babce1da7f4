// CF_PTOP and CF_CFS: a text's detached signature, and a signed file's check
// against the built-in verification key.
//
// Neither body runs under a fault guard. Nothing in them throws (every
// function called is noexcept), and a guard would abandon what they hold on
// a fault: CF_PTOP's heap-allocated key with its private value unwiped,
// CF_CFS's open file and its buffer. A fault on a caller's pointer goes to
// the host, and a host that catches it abandons nothing either: CF_PTOP
// touches no memory of the caller's while its key is loaded (sign_text.cpp),
// and CF_CFS reads the path only to open the file, before its buffers exist.
#include "cfcrypt.h"
#include "exports/export_frame.h"
#include "keys/signing_key.h"
#include "sign/record.h"
#include "sign/sign.h"
#include "sign/verify.h"

// The header's sizes are the library's own.
static_assert(CF_KEY_CONTAINER_SIZE == cf::kContainerSize);
static_assert(CF_SIGNATURE_TEXT_SIZE == cf::kDetachedTextSize + 1);
static_assert(CF_SIGNATURE_RECORD_SIZE == sizeof(cf::SignatureRecord));

extern "C" CF_API int CF_CALL CF_PTOP(const void* container, const char* text, char** out) {
  return cf::InModuleFrame([&] { return cf::SignText(container, text, out); });
}

extern "C" CF_API int CF_CALL CF_CFS(const char* path) {
  return cf::InModuleFrame([&] {
    if (path == nullptr) return 0;
    return cf::VerifyFile(path, nullptr, 0, cf::kVerifyAnyKey) == cf::kOk ? 1 : 0;
  });
}
