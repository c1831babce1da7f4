// SignText: the detached signature of a text.
#include <cstring>

#include "digest/digest.h"
#include "frame/settings.h"
#include "keys/signing_key.h"
#include "sign/record.h"
#include "sign/sign.h"

namespace cf {

int SignText(const void* container, const char* text, char** out) noexcept {
  if (out == nullptr || *out == nullptr) return 0;
  std::int32_t length = 0;
  const char* content = TextOrDefault(text, &length);
  if (content == nullptr) return 0;

  SigningKey* key = LoadPrivateKey(container);
  if (key == nullptr) return 0;
  const int done = DigestBuffer(&key->content_digest, content, length) == kOk
                       ? SignDigestDetached(key, *out)
                       : 0;
  ReleaseSigningKey(key);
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
