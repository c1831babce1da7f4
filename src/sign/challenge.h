// The challenge digest, shared by signing and verification: SHA-0 seeded
// with the content digest's post-final chaining value (each word holds only
// the top byte of the final chaining word: d3 0 0 0 d7 0 0 0 ... d19 0 0 0,
// dK being byte K of the content digest) over the 212-byte challenge block
// of issuer label (20 bytes), holder name field (128 bytes) and commitment
// (64 bytes). The signer digests its commitment r, the verifier the
// recomputed g^s * y^e; the signature checks out when the first 9 bytes
// agree, so this function is part of the signature format.
//
// content: a DigestContext as DigestFinal/DigestBuffer left it. block: 212
// bytes. out: receives the first kChallengeBytes bytes of the digest. The
// data is public on both sides; nothing is wiped.
#pragma once

#include <cstdint>

#include "digest/digest.h"

namespace cf {

inline constexpr std::int32_t kChallengeBytes = 9;
inline constexpr std::int32_t kChallengeBlockBytes = 212;

void ChallengeDigest(const DigestContext& content, const std::uint8_t* block,
                     std::uint8_t out[kChallengeBytes]) noexcept;

}  // namespace cf
