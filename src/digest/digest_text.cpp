#include "digest/digest_text.h"

namespace cf {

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
