// Key containers for the signing tests, made by the issuer's library with the
// development seal (devkeys/seal-secret.txt), and the public key records of
// their keys.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "key_maker.h"
#include "public_record.h"
#include "seal.h"
#include "secret_file.h"
#include "support/hex.h"

#ifndef CF_DEVKEYS_DIR
#error "CF_DEVKEYS_DIR must name the devkeys folder"
#endif

namespace cftest {

using Container = std::array<std::uint8_t, 313>;

// devkeys/dev-private.txt: the private value whose public half is the
// built-in verification key, and its holder name.
inline constexpr const char* kDevPrivateValue = "85A766F0E12247518BBC45D0DCD729B76CC0";
inline constexpr const char* kDevHolder = "cfcrypt development 2026";

inline const issuer::SealKey& DevSeal() {
  static const issuer::SealKey seal = [] {
    issuer::SealKey key{};
    std::map<std::string, std::string> entries;
    std::string error;
    issuer::SealSecret secret{};
    const bool ok = issuer::ReadKeyValueFile(CF_DEVKEYS_DIR "/seal-secret.txt", &entries, &error) &&
                    issuer::ParseSealSecret(entries, &secret, &error) &&
                    issuer::MakeSealKey(secret, &key, &error);
    EXPECT_TRUE(ok) << error;
    return key;
  }();
  return seal;
}

struct TestSigner {
  std::array<std::uint8_t, 18> x{};
  std::string holder;
  Container container{};
  std::vector<std::uint8_t> public_record;  // binary form; empty for names outside 23..128
};

// A signer with the given private value and holder name; edit may change the
// container's fields before it is made (to make refused containers).
inline TestSigner MakeSigner(const std::uint8_t x[18], const std::string& holder,
                             const std::function<void(issuer::ContainerFields*)>& edit = {}) {
  TestSigner s;
  std::memcpy(s.x.data(), x, 18);
  s.holder = holder;
  issuer::ContainerFields fields;
  EXPECT_TRUE(issuer::InitContainerFields(&fields, holder, x));
  if (edit) edit(&fields);
  std::string error;
  EXPECT_TRUE(issuer::MakeContainer(DevSeal(), fields, s.container.data(), &error)) << error;
  if (holder.size() >= 23 && holder.size() <= 128)
    s.public_record = issuer::BinaryPublicRecord(holder, issuer::PublicNumbersOf(x));
  return s;
}

// The development key: its signatures verify against the built-in key.
inline const TestSigner& DevSigner() {
  static const TestSigner s = [] {
    const std::vector<std::uint8_t> x = FromHex(kDevPrivateValue);
    return MakeSigner(x.data(), kDevHolder);
  }();
  return s;
}

// Another key, with a private value drawn from seed.
inline TestSigner OtherSigner(const std::string& holder, std::uint32_t seed) {
  std::mt19937 rng(seed);
  std::uint8_t x[18];
  for (auto& b : x) b = static_cast<std::uint8_t>(rng());
  return MakeSigner(x, holder);
}

}  // namespace cftest
