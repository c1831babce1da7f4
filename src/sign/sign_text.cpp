// SignText and the export CF_PTOP: the detached signature of a text.
#include <cstring>

#include "cfcrypt.h"
#include "frame/frame.h"
#include "frame/settings.h"
#include "keys/signing_key.h"
#include "sign/record.h"
#include "sign/sign.h"

namespace cf {

int SignText(const void* container, const char* text, char** out) noexcept {
  if (out == nullptr || *out == nullptr) return 0;
  // Null or empty selects the default text. The text is signed where it
  // lies and whole: a text of any length gets a signature of all of it,
  // never of a cut-down copy.
  const char* content = (text == nullptr || text[0] == '\0') ? DefaultText : text;
  const std::size_t length = std::strlen(content);
  if (length > 0x7FFFFFFFu) return 0;

  SigningKey* key = LoadPrivateKey(container);
  if (key == nullptr) return 0;

  // One byte past the record holds the NUL that ends the detached text.
  std::uint8_t record[kRecordSize + 1];
  std::uint8_t* place = record;
  std::int32_t record_length = 0;
  const Status status = SignData(key, reinterpret_cast<const std::uint8_t*>(content),
                                 static_cast<std::int32_t>(length), &place, &record_length);
  ReleaseSigningKey(key);
  if (status != kOk || record_length != kRecordSize) return 0;

  // The string at offset 4: key id, signature text and closing marker (60
  // bytes), shorter when the key id holds a zero byte.
  record[kRecordSize] = 0;
  const char* detached = reinterpret_cast<const char*>(record + sizeof kOpeningMarker);
  std::memcpy(*out, detached, std::strlen(detached) + 1);
  return 1;
}

}  // namespace cf

// No guard around the body: nothing in it throws, and a fault guard would
// abandon the heap-allocated key (and its private value) unwiped.
extern "C" CF_API int CF_CALL CF_PTOP(const void* container, const char* text, char** out) {
  cf::AFX_MAINTAIN_STATE2 frame(cf::FrameModuleState());
  if (cf::FrameLoadRefused()) return 0;
  return cf::SignText(container, text, out);
}
