// Test keys and a test signer, built from the Schnorr operations alone, so
// that verification is checked against signatures made the way a signer
// makes them rather than against its own code paths.
//
// Signature of content C with private value x and holder name H:
//   k  random, nonzero, 18 bytes;   r = SchnorrCommit(k)
//   block = "Quorvalen Lab SK 000" (20) || H zero-padded to 128 || r (64)
//   e  = first 9 bytes of SHA-0 over block, seeded with the post-final
//        chaining value of DigestBuffer(C)
//   s  = SchnorrRespond(x, k, e);   record = WriteSignatureRecord(H, s, e)
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "digest/digest.h"
#include "mp/params.h"
#include "mp/schnorr.h"
#include "public_record.h"
#include "sign/record.h"
#include "support/bytes.h"
#include "support/hex.h"

namespace cftest {

// devkeys/dev-private.txt: the development private value (18 bytes in memory
// order) and holder name, whose public half is cf::kBuiltinKey.
inline constexpr const char* kDevPrivateHex = "85A766F0E12247518BBC45D0DCD729B76CC0";
inline constexpr const char* kDevHolderName = "cfcrypt development 2026";

struct TestKey {
  std::array<std::uint8_t, 18> x{};
  std::string holder;
  issuer::PublicNumbers numbers{};
  Bytes record;  // binary public key record
};

inline Bytes BuiltinKeyRecord() {
  return Bytes(cf::kBuiltinKey, cf::kBuiltinKey + cf::kBuiltinKeySize);
}

// The development key; its record is the module's built-in key.
inline TestKey DevKey() {
  TestKey key;
  const Bytes x = FromHex(kDevPrivateHex);
  std::memcpy(key.x.data(), x.data(), key.x.size());
  key.holder = kDevHolderName;
  cf::SchnorrPublicNumbers(key.x.data(), key.numbers.y[0], key.numbers.y[1], key.numbers.y[2]);
  key.record = BuiltinKeyRecord();
  return key;
}

// A fresh key with a private value drawn from seed and a binary record.
inline TestKey MakeKey(const std::string& holder, std::uint32_t seed) {
  TestKey key;
  std::mt19937 rng(seed);
  for (auto& b : key.x) b = static_cast<std::uint8_t>(rng());
  key.holder = holder;
  cf::SchnorrPublicNumbers(key.x.data(), key.numbers.y[0], key.numbers.y[1], key.numbers.y[2]);
  key.record = issuer::BinaryPublicRecord(holder, key.numbers);
  EXPECT_FALSE(key.record.empty()) << "holder name must be 23 to 128 bytes";
  return key;
}

// One signature with the values behind it.
struct Signature {
  std::uint8_t s[18];
  std::uint8_t e[9];
  std::uint8_t r[64];  // the commitment; a verifier recomputes exactly this
  Bytes record;        // the 64-byte signature record
};

// Signs content with key, drawing the nonce from rng.
inline Signature Sign(const TestKey& key, const Bytes& content, std::mt19937& rng) {
  Signature sig{};
  std::array<std::uint8_t, 18> k{};
  do {
    for (auto& b : k) b = static_cast<std::uint8_t>(rng());
  } while (k == std::array<std::uint8_t, 18>{});
  cf::SchnorrCommit(k.data(), sig.r);

  std::uint8_t block[212] = {};
  std::memcpy(block, "Quorvalen Lab SK 000", 20);
  std::memcpy(block + 20, key.holder.data(), key.holder.size() < 128 ? key.holder.size() : 128);
  std::memcpy(block + 148, sig.r, 64);

  cf::DigestContext content_digest;
  EXPECT_EQ(
      cf::DigestBuffer(&content_digest, content.data(), static_cast<std::int32_t>(content.size())),
      cf::kOk);
  std::uint8_t chaining[20];
  cf::DigestGetChaining(&content_digest, chaining);
  cf::DigestContext d;
  cf::DigestSeeded(&d, chaining, block, static_cast<std::int16_t>(sizeof block));
  std::memcpy(sig.e, d.digest, 9);

  cf::SchnorrRespond(key.x.data(), k.data(), sig.e, sig.s);
  Bytes holder(key.holder.begin(), key.holder.end());
  holder.resize(holder.size() < 22 ? 22 : holder.size(), 0);
  sig.record.assign(64, 0);
  EXPECT_EQ(cf::WriteSignatureRecord(sig.record.data(), holder.data(), sig.s, sig.e, nullptr),
            cf::kOk);
  return sig;
}

// The 64-byte signature record of key over content.
inline Bytes SignRecord(const TestKey& key, const Bytes& content, std::mt19937& rng) {
  return Sign(key, content, rng).record;
}

// content followed by the records, first to last (the last one ends the data).
inline Bytes Signed(const Bytes& content, const std::vector<Bytes>& records) {
  std::size_t total = content.size();
  for (const Bytes& r : records) total += r.size();
  // Sized once and filled by copies (GCC 12 misreads growing inserts here).
  Bytes data(total);
  std::size_t at = 0;
  auto put = [&](const Bytes& part) {
    if (!part.empty()) std::memcpy(data.data() + at, part.data(), part.size());
    at += part.size();
  };
  put(content);
  for (const Bytes& r : records) put(r);
  return data;
}

}  // namespace cftest
