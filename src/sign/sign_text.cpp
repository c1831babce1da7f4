// SignText: the detached signature of a text.
#include <cstring>

#include "digest/digest.h"
#include "frame/settings.h"
#include "keys/signing_key.h"
#include "sign/record.h"
#include "sign/sign.h"

namespace cf {

// While the key is loaded, SignText neither reads nor writes the caller's
// memory: the text is digested before the key is loaded and the signature
// text copied out after it is wiped and freed. A host that catches a fault on
// one of its pointers (a vectored handler, a signal handler that jumps out)
// abandons these frames at the faulting access, and nothing of a key is left
// behind then. LoadPrivateKey reads the container whole before it allocates
// the key.
int SignText(const void* container, const char* text, char** out) noexcept {
  if (out == nullptr) return 0;
  char* const dest = *out;
  if (dest == nullptr) return 0;
  std::int32_t length = 0;
  const char* content = TextOrDefault(text, &length);
  if (content == nullptr) return 0;
  DigestContext digest;
  if (DigestBuffer(&digest, content, length) != kOk) return 0;

  SigningKey* key = LoadPrivateKey(container);
  if (key == nullptr) return 0;
  key->content_digest = digest;
  char detached[kDetachedTextSize + 1];
  const int done = SignDigestDetached(key, detached);
  ReleaseSigningKey(key);
  if (done) std::memcpy(dest, detached, std::strlen(detached) + 1);
  return done;
}

int SignDigestDetached(SigningKey* key, char* out) noexcept {
  // One byte past the record holds the NUL that ends the detached text.
  std::uint8_t record[kRecordSize + 1];
  std::int32_t record_length = 0;
  const Status status = BuildSignatureRecord(key, record, &record_length);
  if (status != kOk || record_length != kRecordSize) return 0;

  // The string at offset 4: key id, signature text and closing marker (60
  // bytes), shorter when the key id holds a zero byte.
  record[kRecordSize] = 0;
  const char* detached = reinterpret_cast<const char*>(record + sizeof kOpeningMarker);
  std::memcpy(out, detached, std::strlen(detached) + 1);
  return 1;
}

}  // namespace cf
