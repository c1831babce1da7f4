// Signatures with a loaded SigningKey: the nonce generator, one signature and
// its record, and detached signing of data in memory.
#include "sign/sign.h"

#include <cstring>

#include "keys/random.h"
#include "mp/schnorr.h"
#include "sign/challenge.h"
#include "sign/record.h"

namespace cf {

namespace {

static_assert(sizeof(SigningKey::hash_block) == sizeof(HashBlock));
static_assert(sizeof(SigningKey::holder_name) == sizeof(HashBlock::holder_name));
static_assert(kIssuerLabelSize == sizeof(HashBlock::issuer_label));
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
  DigestSeeded(&ctx, seed, counter, static_cast<std::int16_t>(kNonceSize));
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
  std::uint8_t k[18];
  NonceDigest(key->nonce_seed, key->nonce_counter, k);

  std::uint8_t* const block = key->hash_block;
  std::memcpy(block + offsetof(HashBlock, issuer_label), key->issuer_label, kIssuerLabelSize);
  std::memcpy(block + offsetof(HashBlock, holder_name), key->holder_name, sizeof key->holder_name);
  SchnorrCommit(k, block + offsetof(HashBlock, commitment));

  std::memcpy(key->nonce_seed, key->content_digest.digest, sizeof key->nonce_seed);
  AdvanceNonceCounter(key->nonce_counter, k);

  std::memset(key->challenge, 0, sizeof key->challenge);
  ChallengeDigest(key->content_digest, block, key->challenge);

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
