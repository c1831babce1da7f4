#include "sign/challenge.h"

#include <cstring>

namespace cf {

void ChallengeDigest(const DigestContext& content, const std::uint8_t* block,
                     std::uint8_t out[kChallengeBytes]) noexcept {
  std::uint8_t chaining[20];
  DigestGetChaining(&content, chaining);
  DigestContext ctx;
  std::memset(&ctx, 0, sizeof ctx);
  DigestInit(&ctx);
  DigestSetChaining(&ctx, chaining);
  DigestUpdate(&ctx, block, static_cast<std::int16_t>(kChallengeBlockBytes));
  DigestFinal(&ctx);
  std::memcpy(out, ctx.digest, kChallengeBytes);
}

}  // namespace cf
