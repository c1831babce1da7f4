// Signatures with a loaded SigningKey: the nonce generator, one signature and
// its record, and detached signing of data in memory.
#include "sign/sign.h"

#include <cstring>

#include "digest/digest.h"
#include "keys/random.h"
#include "mp/schnorr.h"
#include "sign/challenge.h"
#include "sign/record.h"

namespace cf {

namespace {

// Offsets of the challenge block.
constexpr std::size_t kBlockLabelAt = 0;         // issuer_label, 20 bytes
constexpr std::size_t kBlockNameAt = 20;         // holder_name, 128 bytes
constexpr std::size_t kBlockCommitmentAt = 148;  // r, 64 bytes
static_assert(kBlockCommitmentAt + 64 == sizeof(SigningKey::hash_block));
static_assert(kBlockNameAt + sizeof(SigningKey::holder_name) == kBlockCommitmentAt);
static_assert(sizeof(SigningKey::nonce_seed) == 20);
static_assert(sizeof(SigningKey::challenge) == 32 && sizeof(SigningKey::response) == 32);

}  // namespace

void FixZeroNonce(std::uint8_t k[18]) noexcept {
  std::uint8_t any = 0;
  for (int i = 0; i < kNonceSize; ++i) any = static_cast<std::uint8_t>(any | k[i]);
  // A zero exponent would make r = 1 and reveal x through s = e*x'; the
  // second byte gets a value from 1 to 255 instead.
  if (any == 0) k[1] = static_cast<std::uint8_t>(RandomDraw(255) + 1);
}

void NonceDigest(const std::uint8_t seed[20], const std::uint8_t counter[18],
                 std::uint8_t k[18]) noexcept {
  DigestContext ctx;
  std::memset(&ctx, 0, sizeof ctx);
  DigestInit(&ctx);
  DigestSetChaining(&ctx, seed);
  DigestUpdate(&ctx, counter, static_cast<std::int16_t>(kNonceSize));
  DigestFinal(&ctx);
  std::memcpy(k, ctx.digest, static_cast<std::size_t>(kNonceSize));
  // The context holds k and the counter's block; neither may outlive the call.
  SecureWipe(&ctx, sizeof ctx);
  FixZeroNonce(k);
}

void AdvanceNonceCounter(std::uint8_t counter[18], const std::uint8_t k[18]) noexcept {
  // Byte-wise addition with the +1 as the initial carry; carry stays 0..2
  // and the carry out of byte 17 is dropped.
  std::uint32_t carry = 1;
  for (int i = 0; i < kNonceSize; ++i) {
    carry += static_cast<std::uint32_t>(counter[i]) + k[i];
    counter[i] = static_cast<std::uint8_t>(carry & 0xFF);
    carry >>= 8;
  }
  SecureWipe(&carry, sizeof carry);
}

void ComputeSignature(SigningKey* key) noexcept {
  // 1. Nonce from the generator's current state.
  std::uint8_t k[18];
  NonceDigest(key->nonce_seed, key->nonce_counter, k);

  // 2. Challenge block head and the commitment r = g^k.
  std::memcpy(key->hash_block + kBlockLabelAt, key->issuer_label, kIssuerLabelSize);
  std::memcpy(key->hash_block + kBlockNameAt, key->holder_name, sizeof key->holder_name);
  SchnorrCommit(k, key->hash_block + kBlockCommitmentAt);

  // 3. Advance the generator: the next nonce starts from this content's
  // digest and a counter moved on by k + 1.
  std::memcpy(key->nonce_seed, key->content_digest.digest, sizeof key->nonce_seed);
  AdvanceNonceCounter(key->nonce_counter, k);

  // 4. Challenge: the digest seeded with the content digest's post-final
  // chaining value over the 212-byte block; e is its first 9 bytes.
  static_assert(sizeof key->hash_block == kChallengeBlockBytes);
  std::memset(key->challenge, 0, sizeof key->challenge);
  ChallengeDigest(key->content_digest, key->hash_block, key->challenge);

  // 5. Response s = k + e*x' mod Q (not fully reduced).
  SchnorrRespond(key->private_value, k, key->challenge, key->response);

  SecureWipe(k, sizeof k);
}

Status BuildSignatureRecord(SigningKey* key, std::uint8_t* dest,
                            std::int32_t* record_length) noexcept {
  if (key == nullptr || dest == nullptr) return kErrArgument;
  ComputeSignature(key);
  std::int32_t written = 0;
  const Status status =
      WriteSignatureRecord(dest, key->holder_name, key->response, key->challenge, &written);
  if (status != kOk) return status;
  if (record_length != nullptr) *record_length = written;
  return kOk;
}

Status SignData(SigningKey* key, const std::uint8_t* data, std::int32_t length,
                std::uint8_t** record_place, std::int32_t* record_length) noexcept {
  if (key == nullptr || data == nullptr || record_place == nullptr || *record_place == nullptr ||
      length <= 0) {
    return kErrArgument;
  }
  if (record_length != nullptr) *record_length = 0;
  const Status digested = DigestBuffer(&key->content_digest, data, length);
  if (digested != kOk) return digested;
  return BuildSignatureRecord(key, *record_place, record_length);
}

}  // namespace cf
