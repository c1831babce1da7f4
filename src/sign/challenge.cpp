#include "sign/challenge.h"

#include <cstring>

namespace cf {

void ChallengeDigest(const DigestContext& content, const std::uint8_t* block,
                     std::uint8_t out[kChallengeBytes]) noexcept {
  std::uint8_t chaining[20];
  DigestGetChaining(&content, chaining);
  DigestContext ctx;
  DigestSeeded(&ctx, chaining, block, static_cast<std::int16_t>(kChallengeBlockBytes));
  std::memcpy(out, ctx.digest, kChallengeBytes);
}

}  // namespace cf
