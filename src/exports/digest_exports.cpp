// CF_HB and CF_PTOP1: the module's digest as 64 upper-case hexadecimal digits.
#include "cfcrypt.h"
#include "digest/digest.h"
#include "digest/digest_text.h"
#include "exports/export_frame.h"
#include "frame/settings.h"
#include "platform/platform.h"

namespace cf {
namespace {

struct BlockCall {
  const void* data;
  unsigned int count;
  char* out;
};

int BlockBody(void* arg) {
  const auto* call = static_cast<const BlockCall*>(arg);
  if (call->data == nullptr || call->count == 0 || call->out == nullptr) return 0;
  DigestContext ctx;
  // A count of 2^31 or more is negative as a signed length and is refused.
  if (DigestBuffer(&ctx, call->data, static_cast<std::int32_t>(call->count)) != kOk) return 0;
  DigestRenderText(ctx, call->out);
  return 1;
}

struct TextCall {
  const char* text;
  char* out;
};

int TextBody(void* arg) {
  const auto* call = static_cast<const TextCall*>(arg);
  if (call->out == nullptr) return 0;
  call->out[0] = '\0';
  std::int32_t length = 0;
  const char* text = TextOrDefault(call->text, &length);
  if (text == nullptr) return 0;
  DigestContext ctx;
  if (DigestBuffer(&ctx, text, length) != kOk) return 0;
  DigestRenderText(ctx, call->out);
  return 1;
}

}  // namespace
}  // namespace cf

extern "C" CF_API int CF_CALL CF_HB(const void* data, unsigned int count, char* out) {
  return cf::InModuleFrame([&] {
    cf::BlockCall call{data, count, out};
    return cf::GuardedCall(cf::BlockBody, &call);
  });
}

extern "C" CF_API int CF_CALL CF_PTOP1(const char* text, char* out) {
  return cf::InModuleFrame([&] {
    cf::TextCall call{text, out};
    return cf::GuardedCall(cf::TextBody, &call);
  });
}
