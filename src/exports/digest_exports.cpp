// CF_HB and CF_PTOP1: the module's digest as 64 upper-case hexadecimal digits.
#include "cfcrypt.h"
#include "digest/digest.h"
#include "digest/digest_text.h"
#include "exports/export_frame.h"
#include "frame/settings.h"
#include "platform/platform.h"

static_assert(CF_DIGEST_TEXT_SIZE == cf::kDigestTextSize);  // the header's size is the library's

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
  volatile bool emptied;  // the output was made the empty string (read after a fault)
};

// The text is read whole, into the digest, before the output is touched: a
// caller may pass the output buffer as the text (CF_PTOP1(t, t)), and the
// text must not be emptied before it is read. Every failure after that
// leaves the empty output, and one before it is made empty by the caller.
int TextBody(void* arg) {
  auto* call = static_cast<TextCall*>(arg);
  if (call->out == nullptr) return 0;
  std::int32_t length = 0;
  const char* text = TextOrDefault(call->text, &length);
  DigestContext ctx;
  const bool digested = text != nullptr && DigestBuffer(&ctx, text, length) == kOk;
  call->out[0] = '\0';
  call->emptied = true;
  if (!digested) return 0;
  DigestRenderText(ctx, call->out);
  return 1;
}

// After a fault that came before the output was emptied (reading the text),
// the output is emptied here, under the same guard, so that a caller's
// output pointer that faults too is still caught.
int EmptyOutput(void* arg) {
  auto* call = static_cast<TextCall*>(arg);
  call->out[0] = '\0';
  return 0;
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
    cf::TextCall call{text, out, false};
    const int result = cf::GuardedCall(cf::TextBody, &call);
    if (result == 0 && out != nullptr && !call.emptied)
      (void)cf::GuardedCall(cf::EmptyOutput, &call);
    return result;
  });
}
