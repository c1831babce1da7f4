// The passphrase primitives (libgcrypt) against libsodium, a second
// implementation of both: Argon2id with one lane, as libsodium computes it,
// and the IETF ChaCha20-Poly1305 AEAD, over many lengths and inputs. Native
// only (Debian has no libsodium for MinGW); the Windows build is held to the
// published vectors in test_key_crypto.
#include <gtest/gtest.h>
#include <sodium.h>

#include <cstdint>
#include <random>
#include <vector>

#include "key_crypto.h"
#include "protected_file.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes Random(std::mt19937& rng, std::size_t n) {
  Bytes b(n);
  for (auto& c : b) c = static_cast<std::uint8_t>(rng());
  return b;
}

class Sodium : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_GE(sodium_init(), 0); }
};

TEST_F(Sodium, Argon2idAgrees) {
  std::mt19937 rng(9106);
  // Small costs over many passphrases, then the file's default memory and
  // passes once (on the one lane libsodium fills).
  struct Case {
    issuer::Argon2Params params;
    std::size_t passphrase;
  };
  std::vector<Case> cases;
  for (std::size_t n : {1, 7, 64, 200, 1024}) cases.push_back({{1, 8, 1}, n});
  cases.push_back({{2, 100, 1}, 13});
  cases.push_back({{4, 1024, 1}, 32});
  cases.push_back({{issuer::kDefaultArgon2.passes, issuer::kDefaultArgon2.memory_kib, 1}, 20});
  for (const Case& c : cases) {
    const Bytes passphrase = Random(rng, c.passphrase);
    const Bytes salt = Random(rng, crypto_pwhash_SALTBYTES);
    Bytes ours(32);
    Bytes theirs(32);
    std::string error;
    ASSERT_TRUE(issuer::Argon2id(passphrase.data(), passphrase.size(), salt.data(), salt.size(),
                                 c.params, ours.data(), ours.size(), &error))
        << error;
    ASSERT_EQ(crypto_pwhash(theirs.data(), theirs.size(),
                            reinterpret_cast<const char*>(passphrase.data()), passphrase.size(),
                            salt.data(), c.params.passes, std::size_t{c.params.memory_kib} * 1024,
                            crypto_pwhash_ALG_ARGON2ID13),
              0);
    EXPECT_EQ(ours, theirs) << "t=" << c.params.passes << " m=" << c.params.memory_kib
                            << " passphrase of " << c.passphrase << " bytes";
  }
}

TEST_F(Sodium, AeadAgreesBothWays) {
  std::mt19937 rng(8439);
  for (std::size_t n : {0, 1, 15, 16, 17, 63, 64, 65, 313, 1000, 65536}) {
    for (std::size_t aad_size : {0, 1, 416}) {
      const Bytes key = Random(rng, 32);
      const Bytes nonce = Random(rng, 12);
      const Bytes aad = Random(rng, aad_size);
      const Bytes plain = Random(rng, n);
      Bytes ours(n + 16);
      Bytes theirs(n + 16);
      ASSERT_TRUE(issuer::AeadEncrypt(key.data(), nonce.data(), aad.data(), aad.size(),
                                      plain.data(), n, ours.data()));
      unsigned long long theirs_size = 0;
      crypto_aead_chacha20poly1305_ietf_encrypt(theirs.data(), &theirs_size, plain.data(), n,
                                                aad.data(), aad.size(), nullptr, nonce.data(),
                                                key.data());
      ASSERT_EQ(theirs_size, n + 16);
      EXPECT_EQ(ours, theirs) << n << " bytes, " << aad_size << " of associated data";
      // Ours opens theirs; theirs refuses ours with its last byte changed.
      Bytes opened(n);
      EXPECT_TRUE(issuer::AeadDecrypt(key.data(), nonce.data(), aad.data(), aad.size(),
                                      theirs.data(), n, opened.data()));
      EXPECT_EQ(opened, plain);
      ours.back() ^= 1;
      Bytes refused(n + 1);
      unsigned long long refused_size = 0;
      EXPECT_NE(crypto_aead_chacha20poly1305_ietf_decrypt(refused.data(), &refused_size, nullptr,
                                                          ours.data(), ours.size(), aad.data(),
                                                          aad.size(), nonce.data(), key.data()),
                0);
    }
  }
}

}  // namespace
