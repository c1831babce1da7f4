// CF_HB and CF_PTOP1: the module's digest as 64 upper-case hexadecimal digits.
#include <cstring>

#include "cfcrypt.h"
#include "digest/digest.h"
#include "frame/digest_text.h"
#include "frame/frame.h"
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
  // Null or empty selects the default text. A text of any length is digested
  // in place, whole: it is never cut to a working buffer.
  const char* text = (call->text == nullptr || call->text[0] == '\0') ? DefaultText : call->text;
  const std::size_t length = std::strlen(text);
  if (length > 0x7FFFFFFFu) return 0;
  DigestContext ctx;
  if (DigestBuffer(&ctx, text, static_cast<std::int32_t>(length)) != kOk) return 0;
  DigestRenderText(ctx, call->out);
  return 1;
}

}  // namespace

void DigestRenderText(const DigestContext& ctx, char* out) noexcept {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  out[0] = '\0';
  for (std::size_t i = 0; i < sizeof ctx.digest; ++i) {
    char* piece = out + 2 * i;
    piece[0] = kDigits[ctx.digest[i] >> 4];
    piece[1] = kDigits[ctx.digest[i] & 0x0F];
    piece[2] = '\0';
  }
}

}  // namespace cf

extern "C" CF_API int CF_CALL CF_HB(const void* data, unsigned int count, char* out) {
  cf::AFX_MAINTAIN_STATE2 frame(cf::FrameModuleState());
  if (cf::FrameLoadRefused()) return 0;
  cf::BlockCall call{data, count, out};
  return cf::GuardedCall(cf::BlockBody, &call);
}

extern "C" CF_API int CF_CALL CF_PTOP1(const char* text, char* out) {
  cf::AFX_MAINTAIN_STATE2 frame(cf::FrameModuleState());
  if (cf::FrameLoadRefused()) return 0;
  cf::TextCall call{text, out};
  return cf::GuardedCall(cf::TextBody, &call);
}
