// Signatures with a loaded SigningKey: the nonce generator, one signature and
// its record, and detached signing of data in memory.
#include "sign/sign.h"

#include <cstring>

#include "declassify.h"
#include "mp/mp.h"
#include "mp/mp_core.h"
#include "mp/params.h"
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

using Limb = std::uint16_t;
constexpr int kOrder = kOrderLimbs;         // limbs of Q and of N = Q - 1
constexpr int kWide = kNonceWideBytes / 2;  // limbs of the nonce digests' output, 20
constexpr int kHighShift = 8;               // Barrett: X is cut at 2^128 (N >= 2^128)
constexpr int kHigh = kWide - kHighShift;   // limbs of X >> 128 and of mu, 12
constexpr int kLow = kOrder + 1;            // the remainder is formed modulo 2^160
static_assert(kWide == 20 && kHigh == 12 && kLow == 10);

// N = Q - 1 and mu = floor(2^320 / N), the constants of the Barrett
// reduction below. Both are public; mu is made once, by long division.
struct NonceModulus {
  Limb n[kLow];  // N, with a zero limb on top
  Limb mu[kHigh];
};

NonceModulus MakeNonceModulus() noexcept {
  NonceModulus m{};
  for (int j = 0; j < kOrder; ++j) m.n[j] = kGroupQ[j];
  m.n[0] = static_cast<Limb>(m.n[0] - 1);  // Q is odd: no borrow
  // Bit by bit from bit 320 of the dividend 2^320 down; rem stays below N.
  Limb rem[kLow] = {};
  for (int bit = 16 * kWide; bit >= 0; --bit) {
    Limb carry = bit == 16 * kWide ? 1 : 0;
    for (int j = 0; j < kLow; ++j) {
      const Limb top = static_cast<Limb>(rem[j] >> 15);
      rem[j] = static_cast<Limb>((rem[j] << 1) | carry);
      carry = top;
    }
    if (mpcore::Compare<Limb>(rem, m.n, kLow) >= 0) {
      mpcore::SubBorrow<Limb>(rem, m.n, kLow);
      if (bit < 16 * kHigh) m.mu[bit / 16] = static_cast<Limb>(m.mu[bit / 16] | (1u << (bit % 16)));
    }
  }
  return m;
}

// r := r - n if r >= n, else r; by a mask from the borrow, not a branch.
void SubtractIfAtLeast(Limb r[kLow], const Limb n[kLow]) noexcept {
  Limb d[kLow];
  for (int j = 0; j < kLow; ++j) d[j] = r[j];
  const Limb borrow = mpcore::SubBorrow<Limb>(d, n, kLow);
  const Limb keep = static_cast<Limb>(0 - borrow);  // all ones when r < n
  for (int j = 0; j < kLow; ++j) r[j] = static_cast<Limb>((r[j] & keep) | (d[j] & ~keep));
  SecureWipe(d, sizeof d);
}

}  // namespace

void ReduceNonce(const std::uint8_t wide[kNonceWideBytes], std::uint8_t k[kNonceSize]) noexcept {
  static const NonceModulus mod = MakeNonceModulus();
  Limb x[kWide];
  MpFromBytes(wide, static_cast<std::int16_t>(kNonceWideBytes), x);

  // q := ((X >> 128) * mu) >> 192, at most 2 below floor(X / N): X < 2^320
  // and 2^128 <= N. Every loop runs its full length whatever the values.
  Limb prod[2 * kHigh] = {};
  for (int i = 0; i < kHigh; ++i) {
    std::uint32_t carry = 0;
    for (int j = 0; j < kHigh; ++j) {
      const std::uint32_t v =
          prod[i + j] + static_cast<std::uint32_t>(x[kHighShift + i]) * mod.mu[j] + carry;
      prod[i + j] = static_cast<Limb>(v);
      carry = v >> 16;
    }
    prod[i + kHigh] = static_cast<Limb>(carry);
  }
  const Limb* q = prod + kHigh;

  // r := X - q*N modulo 2^160; the true difference is below 3N < 2^144.
  Limb qn[kLow] = {};
  for (int i = 0; i < kLow; ++i) {
    std::uint32_t carry = 0;
    for (int j = 0; i + j < kLow; ++j) {
      const std::uint32_t v = qn[i + j] + static_cast<std::uint32_t>(q[i]) * mod.n[j] + carry;
      qn[i + j] = static_cast<Limb>(v);
      carry = v >> 16;
    }
  }
  Limb r[kLow];
  for (int j = 0; j < kLow; ++j) r[j] = x[j];
  mpcore::SubBorrow<Limb>(r, qn, kLow);
  SubtractIfAtLeast(r, mod.n);
  SubtractIfAtLeast(r, mod.n);

  // k := r + 1, in [1, Q - 1]: never zero, and no branch to make it so.
  std::uint32_t carry = 1;
  for (int j = 0; j < kLow; ++j) {
    carry += r[j];
    r[j] = static_cast<Limb>(carry);
    carry >>= 16;
  }
  MpToBytes(r, static_cast<std::int16_t>(kNonceSize), k);

  SecureWipe(x, sizeof x);
  SecureWipe(prod, sizeof prod);
  SecureWipe(qn, sizeof qn);
  SecureWipe(r, sizeof r);
  SecureWipe(&carry, sizeof carry);
}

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
  ReduceNonce(wide, k);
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
