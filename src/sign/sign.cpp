// Signatures with a loaded SigningKey: the nonce generator, one signature and
// its record, and detached signing of data in memory.
#include "sign/sign.h"

#include <cstring>

#include "declassify.h"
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

void NonceDigest(const std::uint8_t seed[20], const std::uint8_t counter[18],
                 std::uint8_t k[18]) noexcept {
  // Two digests of the same state, told apart by one block byte: 320 bits,
  // 178 more than Q has, so reducing them leaves a bias below 2^-178.
  std::uint8_t block[kNonceSize + 1];
  std::memcpy(block, counter, static_cast<std::size_t>(kNonceSize));
  std::uint8_t wide[kNonceWideBytes];
  DigestContext ctx;
  for (int half = 0; half < 2; ++half) {
    block[kNonceSize] = static_cast<std::uint8_t>(half);
    DigestSeeded(&ctx, seed, block, static_cast<std::int16_t>(sizeof block));
    std::memcpy(wide + 20 * half, ctx.digest, 20);
  }
  SchnorrReduceNonce(wide, k);
  // The context holds a digest and the counter's block; neither may outlive
  // the call.
  SecureWipe(&ctx, sizeof ctx);
  SecureWipe(block, sizeof block);
  SecureWipe(wide, sizeof wide);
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
  // k is the reduced nonce, in [1, Q - 1]; it is the value the commitment and
  // the response use, and the one the counter advances by.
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
  // The signature (s, e) is complete: from here on it is public.
  Declassify(key->response, static_cast<std::size_t>(kNonceSize));
  Declassify(key->challenge, sizeof key->challenge);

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
