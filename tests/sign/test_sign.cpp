// Signing with hand-filled keys: signatures checked by recomputing the
// commitment from the public numbers and the seeded challenge digest, and by
// VerifySignedData with the signer's public key record; the nonce generator's
// advance, its reduction below Q and its counter arithmetic; argument errors.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "codec/encoding.h"
#include "digest/digest.h"
#include "keys/key_format.h"
#include "keys/signing_key.h"
#include "mp/params.h"
#include "mp/schnorr.h"
#include "public_record.h"
#include "sign/record.h"
#include "sign/sign.h"
#include "sign/verify.h"
#include "support/bytes.h"
#include "support/hex.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// devkeys/dev-private.txt: the private value of the built-in verification key.
constexpr const char* kDevPrivate = "85A766F0E12247518BBC45D0DCD729B76CC0";
constexpr const char* kDevHolder = "cfcrypt development 2026";
constexpr const char* kLabel = "Quorvalen Lab SK 000";

using cftest::Pattern;
Bytes Text(const std::string& s) {
  return cftest::TextBytes(s);
}

// A key as the loader leaves it: label, name, x, a counter drawn from seed
// and the fixed nonce seed. Everything else zero.
cf::SigningKey MakeKey(const Bytes& x, const std::string& holder, std::uint32_t counter_seed) {
  cf::SigningKey key;
  std::memset(&key, 0, sizeof key);
  std::memcpy(key.issuer_label, kLabel, 20);
  std::memcpy(key.holder_name, holder.data(), holder.size());
  std::memcpy(key.private_value, x.data(), x.size());
  key.private_length = static_cast<std::uint16_t>(x.size());
  const Bytes counter = Pattern(64, counter_seed);
  std::memcpy(key.nonce_counter, counter.data(), 64);
  std::memcpy(key.nonce_seed, cf::kNonceSeed, 20);
  return key;
}

cf::SigningKey DevKey(std::uint32_t counter_seed = 1) {
  return MakeKey(cftest::FromHex(kDevPrivate), kDevHolder, counter_seed);
}

issuer::PublicNumbers NumbersOf(const Bytes& x) {
  issuer::PublicNumbers n{};
  std::uint8_t x18[18] = {};
  std::memcpy(x18, x.data(), x.size() < 18 ? x.size() : 18);
  cf::SchnorrPublicNumbers(x18, n.y[0], n.y[1], n.y[2]);
  return n;
}

Bytes PublicRecordOf(const Bytes& x, const std::string& holder) {
  return issuer::BinaryPublicRecord(holder, NumbersOf(x));
}

// SignData of data with key; the 64-byte record.
Bytes SignRecord(cf::SigningKey* key, const Bytes& data) {
  Bytes rec(64, 0);
  std::uint8_t* place = rec.data();
  std::int32_t length = -5;
  EXPECT_EQ(cf::SignData(key, data.data(), static_cast<std::int32_t>(data.size()), &place, &length),
            cf::kOk);
  EXPECT_EQ(length, 64);
  return rec;
}

Bytes Concat(const Bytes& a, const Bytes& b) {
  Bytes out = a;
  out.insert(out.end(), b.begin(), b.end());
  return out;
}

cf::Status VerifyWith(const Bytes& signed_data, const std::vector<Bytes>& keys,
                      std::int32_t mode = cf::kVerifyEveryKey) {
  std::vector<const void*> list;
  for (const auto& k : keys) list.push_back(k.data());
  return cf::VerifySignedData(signed_data.data(), static_cast<std::int32_t>(signed_data.size()),
                              nullptr, false, list.data(), static_cast<std::int32_t>(list.size()),
                              mode);
}

// The seeded challenge digest over label || name field || commitment, with
// the chaining value DigestFinal leaves in the content's digest.
std::array<std::uint8_t, 9> Challenge(const Bytes& content, const std::string& holder,
                                      const std::uint8_t commitment[64]) {
  cf::DigestContext content_ctx;
  EXPECT_EQ(
      cf::DigestBuffer(&content_ctx, content.data(), static_cast<std::int32_t>(content.size())),
      cf::kOk);
  // The post-final chaining value: each word holds only its former top byte.
  std::uint8_t seed[20] = {};
  for (int w = 0; w < 5; ++w) seed[4 * w] = content_ctx.digest[4 * w + 3];
  std::uint8_t block[212] = {};
  std::memcpy(block, kLabel, 20);
  std::memcpy(block + 20, holder.data(), holder.size());
  std::memcpy(block + 148, commitment, 64);
  cf::DigestContext ctx;
  cf::DigestSeeded(&ctx, seed, block, 212);
  std::array<std::uint8_t, 9> e{};
  std::memcpy(e.data(), ctx.digest, 9);
  return e;
}

// The verifier's equation recomputed here: v = g^s y^e from the public
// numbers, and e equal to the seeded digest of the block with v.
bool Recheck(const Bytes& content, const Bytes& record, const Bytes& x, const std::string& holder,
             Bytes* commitment_out = nullptr) {
  std::uint8_t s[18], e[9];
  if (cf::ReadSignatureValue(record.data(), s, e) != 27) return false;
  const issuer::PublicNumbers y = NumbersOf(x);
  std::uint8_t v[64];
  cf::SchnorrRecommit(s, e, y.y[0], y.y[1], y.y[2], v);
  if (commitment_out != nullptr) commitment_out->assign(v, v + 64);
  const auto expected = Challenge(content, holder, v);
  return std::memcmp(expected.data(), e, 9) == 0;
}

// Q - 1 as 18 little-endian bytes.
Bytes OrderMinusOne() {
  Bytes n(18);
  for (int i = 0; i < 9; ++i) {
    n[2 * i] = static_cast<std::uint8_t>(cf::kGroupQ[i]);
    n[2 * i + 1] = static_cast<std::uint8_t>(cf::kGroupQ[i] >> 8);
  }
  n[0] = static_cast<std::uint8_t>(n[0] - 1);  // Q is odd
  return n;
}

// (X mod (Q - 1)) + 1 by the slow reference.
Bytes ExpectedReduced(const Bytes& wide) {
  Bytes k = cftest::ModBytes(wide, OrderMinusOne());
  for (auto& b : k) {
    if (++b != 0) break;
  }
  return k;
}

// The nonce as the generator defines it: the two seeded digests of the
// counter followed by 0 and by 1, as one 320-bit number, reduced.
Bytes ExpectedNonce(const std::uint8_t seed[20], const std::uint8_t counter[18]) {
  Bytes wide;
  for (std::uint8_t half : {0, 1}) {
    Bytes block(counter, counter + 18);
    block.push_back(half);
    cf::DigestContext ctx;
    cf::DigestSeeded(&ctx, seed, block.data(), 19);
    wide.insert(wide.end(), ctx.digest, ctx.digest + 20);
  }
  return ExpectedReduced(wide);
}

bool IsAlphabet(std::uint8_t c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '+' ||
         c == '/';
}

// ---- One signature ------------------------------------------------------------

TEST(SignData, RecordLayoutAndVerifierEquation) {
  cf::SigningKey key = DevKey();
  const Bytes content = Text("The quick brown fox jumps over the lazy dog");
  const Bytes rec = SignRecord(&key, content);

  EXPECT_EQ(0, std::memcmp(rec.data(), cf::kOpeningMarker, 4));
  EXPECT_EQ(0, std::memcmp(rec.data() + 4, kDevHolder, 22));
  for (int i = 26; i < 62; ++i) EXPECT_TRUE(IsAlphabet(rec[static_cast<std::size_t>(i)])) << i;
  EXPECT_EQ(rec[62], 0xAD);
  EXPECT_EQ(rec[63], 0xAD);

  // The record carries what the key computed.
  std::uint8_t s[18], e[9];
  ASSERT_EQ(cf::ReadSignatureValue(rec.data(), s, e), 27u);
  EXPECT_EQ(0, std::memcmp(s, key.response, 18));
  EXPECT_EQ(0, std::memcmp(e, key.challenge, 9));
  for (int i = 9; i < 32; ++i) EXPECT_EQ(key.challenge[i], 0) << i;

  // g^s y^e is the commitment the key digested, and e is its seeded digest.
  Bytes v;
  EXPECT_TRUE(Recheck(content, rec, cftest::FromHex(kDevPrivate), kDevHolder, &v));
  EXPECT_EQ(cftest::ToHex(v), cftest::ToHex(key.hash_block + 148, 64));
  EXPECT_EQ(0, std::memcmp(key.hash_block, kLabel, 20));
  EXPECT_EQ(0, std::memcmp(key.hash_block + 20, key.holder_name, 128));
}

// The detached text behind the opening marker, appended to the content it
// signed, verifies with the signer's public key record; with the built-in
// key's private value it verifies against the built-in key as well.
TEST(SignData, AppendedRecordVerifies) {
  const Bytes x = cftest::FromHex(kDevPrivate);
  const Bytes pub = PublicRecordOf(x, kDevHolder);
  ASSERT_FALSE(pub.empty());
  struct Case {
    std::size_t size;
    const char* why;
  } cases[] = {
      {1, "smallest content"},
      {55, "digest padding fits in the last block"},
      {56, "padding needs a second block"},
      {64, "content of exactly one record's size"},
      {0x7000 + 3, "DigestBuffer cuts it into pieces"},
  };
  for (const auto& c : cases) {
    cf::SigningKey key = DevKey(static_cast<std::uint32_t>(c.size));
    const Bytes content = Pattern(c.size, static_cast<std::uint32_t>(c.size) + 7);
    const Bytes rec = SignRecord(&key, content);
    const Bytes signed_data = Concat(content, rec);
    EXPECT_EQ(VerifyWith(signed_data, {pub}), cf::kOk) << c.why;
    if (cf::kBuiltinKeySize != 0) {
      EXPECT_EQ(
          cf::VerifySignedData(signed_data.data(), static_cast<std::int32_t>(signed_data.size()),
                               nullptr, true, nullptr, 0, cf::kVerifyAnyKey),
          cf::kOk)
          << c.why;
    }
  }
}

// Sign, verify, change one byte anywhere (content, key id, signature text,
// markers), require failure.
TEST(SignData, EveryChangedByteFails) {
  const Bytes x = cftest::FromHex(kDevPrivate);
  const Bytes pub = PublicRecordOf(x, kDevHolder);
  cf::SigningKey key = DevKey(3);
  const Bytes content = Text("pay 100 to Bob");
  const Bytes good = Concat(content, SignRecord(&key, content));
  ASSERT_EQ(VerifyWith(good, {pub}), cf::kOk);
  for (const auto& c : cftest::ByteChanges(good, {0x01, 0x80})) {
    EXPECT_NE(VerifyWith(c.data, {pub}), cf::kOk) << "byte " << c.at << " flip " << int(c.mask);
  }
}

// A signature of one key does not pass for another key whose public numbers
// differ, even with the same holder name.
TEST(SignData, OtherPrivateValueDoesNotVerify) {
  const Bytes x = cftest::FromHex(kDevPrivate);
  Bytes other = x;
  other[0] ^= 1;
  cf::SigningKey key = MakeKey(other, kDevHolder, 9);
  const Bytes content = Text("content");
  const Bytes signed_data = Concat(content, SignRecord(&key, content));
  EXPECT_EQ(VerifyWith(signed_data, {PublicRecordOf(other, kDevHolder)}), cf::kOk);
  EXPECT_EQ(VerifyWith(signed_data, {PublicRecordOf(x, kDevHolder)}), cf::kErrBadSignature);
}

// A label other than the verifying side's fixed one changes the challenge:
// the signature checks out under its own label only.
TEST(SignData, IssuerLabelEntersTheChallenge) {
  const Bytes x = cftest::FromHex(kDevPrivate);
  cf::SigningKey key = DevKey(4);
  std::memcpy(key.issuer_label, "Quorvalen Lab SK 001", 20);
  const Bytes content = Text("content");
  const Bytes signed_data = Concat(content, SignRecord(&key, content));
  EXPECT_EQ(VerifyWith(signed_data, {PublicRecordOf(x, kDevHolder)}), cf::kErrBadSignature);
}

// Only the given length is read and digested; content ending in bytes shaped
// like a record is signed whole (a verifier would take that block for a
// record, so the check here is the equation over the whole content).
TEST(SignData, SignsExactlyTheGivenBytes) {
  const Bytes x = cftest::FromHex(kDevPrivate);
  cf::SigningKey other_key = MakeKey(Pattern(18, 5), "Another holder of a test key", 5);
  const Bytes inner = Text("text");
  const Bytes content = Concat(inner, SignRecord(&other_key, inner));  // ends like a record

  Bytes buffer = content;
  buffer.insert(buffer.end(), {0xAA, 0xBB, 0xCC});  // beyond the length, must not count
  cf::SigningKey key = DevKey(6);
  Bytes rec(64);
  std::uint8_t* place = rec.data();
  ASSERT_EQ(
      cf::SignData(&key, buffer.data(), static_cast<std::int32_t>(content.size()), &place, nullptr),
      cf::kOk);
  cf::DigestContext whole;
  ASSERT_EQ(cf::DigestBuffer(&whole, content.data(), static_cast<std::int32_t>(content.size())),
            cf::kOk);
  EXPECT_EQ(0, std::memcmp(key.content_digest.digest, whole.digest, 20));
  EXPECT_TRUE(Recheck(content, rec, x, kDevHolder));
  EXPECT_FALSE(Recheck(inner, rec, x, kDevHolder));
}

// Bytes of a holder name beyond the 22 of the key id still enter the
// challenge block: two holders that agree in 22 bytes have the same key id
// but not interchangeable signatures.
TEST(SignData, WholeHolderNameEntersTheChallenge) {
  const Bytes x = cftest::FromHex(kDevPrivate);
  const std::string a = "cfcrypt development 2026 A";
  const std::string b = "cfcrypt development 2026 B";
  cf::SigningKey key = MakeKey(x, a, 8);
  const Bytes content = Text("content");
  const Bytes rec = SignRecord(&key, content);
  EXPECT_TRUE(Recheck(content, rec, x, a));
  EXPECT_FALSE(Recheck(content, rec, x, b));
  const Bytes signed_data = Concat(content, rec);
  EXPECT_EQ(VerifyWith(signed_data, {PublicRecordOf(x, a)}), cf::kOk);
  EXPECT_EQ(VerifyWith(signed_data, {PublicRecordOf(x, b)}), cf::kErrBadSignature);
}

// ---- The nonce generator --------------------------------------------------------

// A key that signs twice starts its second nonce from the advanced state:
// seed = the first content's digest, counter = counter + k + 1. Both
// signatures verify, and their commitments are g^k of the expected nonces.
TEST(NonceGenerator, AdvancesAfterEverySignature) {
  const Bytes x = cftest::FromHex(kDevPrivate);
  const Bytes pub = PublicRecordOf(x, kDevHolder);
  cf::SigningKey key = DevKey(11);
  const Bytes tail_before(key.nonce_counter + 18, key.nonce_counter + 64);
  const Bytes content = Text("same text twice");

  Bytes previous_k;
  for (int round = 0; round < 2; ++round) {
    const Bytes k = ExpectedNonce(key.nonce_seed, key.nonce_counter);
    Bytes counter(key.nonce_counter, key.nonce_counter + 18);
    const Bytes rec = SignRecord(&key, content);
    EXPECT_EQ(VerifyWith(Concat(content, rec), {pub}), cf::kOk) << round;

    std::uint8_t r[64];
    cf::SchnorrCommit(k.data(), r);
    EXPECT_EQ(cftest::ToHex(r, 64), cftest::ToHex(key.hash_block + 148, 64)) << round;

    EXPECT_EQ(cftest::ToHex(key.nonce_seed, 20), cftest::ToHex(key.content_digest.digest, 20));
    unsigned carry = 1;
    for (std::size_t i = 0; i < 18; ++i) {
      carry += counter[i] + k[i];
      counter[i] = static_cast<std::uint8_t>(carry);
      carry >>= 8;
    }
    EXPECT_EQ(cftest::ToHex(counter), cftest::ToHex(key.nonce_counter, 18)) << round;
    EXPECT_EQ(cftest::ToHex(tail_before), cftest::ToHex(key.nonce_counter + 18, 46)) << round;
    EXPECT_NE(k, previous_k);
    previous_k = k;
  }
}

// Two keys loaded from one container differ only in the counter; their
// signatures of one text differ and both verify.
TEST(NonceGenerator, FreshCounterGivesDifferentSignatures) {
  const Bytes pub = PublicRecordOf(cftest::FromHex(kDevPrivate), kDevHolder);
  const Bytes content = Text("]~-~[");
  cf::SigningKey a = DevKey(21);
  cf::SigningKey b = DevKey(22);
  const Bytes ra = SignRecord(&a, content);
  const Bytes rb = SignRecord(&b, content);
  EXPECT_NE(ra, rb);
  EXPECT_EQ(0, std::memcmp(ra.data(), rb.data(), 26));  // same marker and key id
  EXPECT_EQ(VerifyWith(Concat(content, ra), {pub}), cf::kOk);
  EXPECT_EQ(VerifyWith(Concat(content, rb), {pub}), cf::kOk);
}

TEST(NonceGenerator, CounterAddsNoncePlusOneCarryDropped) {
  struct Case {
    const char* counter;
    const char* k;
    const char* expected;
    const char* why;
  } cases[] = {
      {"000000000000000000000000000000000000", "000000000000000000000000000000000000",
       "010000000000000000000000000000000000", "the +1 alone"},
      {"FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF", "000000000000000000000000000000000000",
       "000000000000000000000000000000000000", "carry runs through all 18 bytes and is dropped"},
      {"FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF", "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF",
       "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF", "largest sum, carry of 2 in every byte"},
      {"01000000000000000000000000000000FF00", "FE0000000000000000000000000000000000",
       "00010000000000000000000000000000FF00", "little-endian: the carry moves to byte 1"},
      {"000000000000000000000000000000000080", "000000000000000000000000000000000080",
       "010000000000000000000000000000000000", "top bits add out of the 144-bit range"},
  };
  for (const auto& c : cases) {
    Bytes counter = cftest::FromHex(c.counter);
    const Bytes k = cftest::FromHex(c.k);
    cf::AdvanceNonceCounter(counter.data(), k.data());
    EXPECT_EQ(cftest::ToHex(counter), c.expected) << c.why;
  }
}

TEST(NonceGenerator, NonceIsTheSeededDigestOfTheCounter) {
  const Bytes counter = Pattern(18, 40);
  const Bytes k = ExpectedNonce(cf::kNonceSeed, counter.data());
  std::uint8_t got[18];
  cf::NonceDigest(cf::kNonceSeed, counter.data(), got);
  EXPECT_EQ(cftest::ToHex(got, 18), cftest::ToHex(k));
  // The seed matters: the same counter from the standard initial value
  // gives another nonce.
  const std::uint8_t standard[20] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF, 0xFE, 0xDC,
                                     0xBA, 0x98, 0x76, 0x54, 0x32, 0x10, 0xF0, 0xE1, 0xD2, 0xC3};
  std::uint8_t other[18];
  cf::NonceDigest(standard, counter.data(), other);
  EXPECT_NE(cftest::ToHex(got, 18), cftest::ToHex(other, 18));
}

// ---- Arguments ---------------------------------------------------------------------

TEST(SignData, RefusesMissingArgumentsAndLeavesKeyAlone) {
  cf::SigningKey key = DevKey(30);
  const cf::SigningKey before = key;
  std::uint8_t data[4] = {1, 2, 3, 4};
  std::uint8_t rec[64];
  std::uint8_t* place = rec;
  std::uint8_t* null_place = nullptr;
  std::int32_t length = 77;
  EXPECT_EQ(cf::SignData(nullptr, data, 4, &place, &length), cf::kErrArgument);
  EXPECT_EQ(cf::SignData(&key, nullptr, 4, &place, &length), cf::kErrArgument);
  EXPECT_EQ(cf::SignData(&key, data, 4, nullptr, &length), cf::kErrArgument);
  EXPECT_EQ(cf::SignData(&key, data, 4, &null_place, &length), cf::kErrArgument);
  EXPECT_EQ(cf::SignData(&key, data, 0, &place, &length), cf::kErrArgument);
  EXPECT_EQ(cf::SignData(&key, data, -1, &place, &length), cf::kErrArgument);
  EXPECT_EQ(length, 77);
  EXPECT_EQ(0, std::memcmp(&key, &before, sizeof key));
  EXPECT_EQ(cf::BuildSignatureRecord(nullptr, rec, nullptr), cf::kErrArgument);
  EXPECT_EQ(cf::BuildSignatureRecord(&key, nullptr, nullptr), cf::kErrArgument);
  EXPECT_EQ(0, std::memcmp(&key, &before, sizeof key));
  // Without a length out the record is still written.
  EXPECT_EQ(cf::SignData(&key, data, 4, &place, nullptr), cf::kOk);
  EXPECT_EQ(0, std::memcmp(rec, cf::kOpeningMarker, 4));
}

}  // namespace
