// The challenge block and its digest, shared by signing and verification.
//
// The challenge is the first kChallengeBytes bytes of SHA-0 seeded with the
// content digest's post-final chaining value (digest.h) over the 212-byte
// HashBlock. The signer's block holds its commitment r, the verifier's the
// recomputed g^s * y^e; a signature checks out when the two challenges agree.
// The data is public on both sides; nothing is wiped.
#pragma once

#include <cstddef>
#include <cstdint>

#include "digest/digest.h"
#include "mp/schnorr.h"

namespace cf {

struct HashBlock {
  std::uint8_t issuer_label[20];  // the key's issuer label, no terminator
  std::uint8_t holder_name[128];  // the whole holder_name field, zero padding included
  std::uint8_t commitment[64];    // r when signing, v when verifying
};

static_assert(sizeof(HashBlock) == 212);
static_assert(offsetof(HashBlock, issuer_label) == 0);
static_assert(offsetof(HashBlock, holder_name) == 20);
static_assert(offsetof(HashBlock, commitment) == 148);

inline constexpr std::int32_t kChallengeBlockBytes = sizeof(HashBlock);

// content: a DigestContext as DigestFinal left it. block: the bytes of a
// HashBlock. out: the first kChallengeBytes bytes of the digest.
void ChallengeDigest(const DigestContext& content, const std::uint8_t* block,
                     std::uint8_t out[kChallengeBytes]) noexcept;

}  // namespace cf
