// The passphrase primitives against their published vectors: Argon2id
// (RFC 9106, section 5.3) and ChaCha20-Poly1305 (RFC 8439, section 2.8.2).
// They run natively and in the Windows build under Wine, so both sides are
// held to the same bytes.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "key_crypto.h"
#include "support/hex.h"

namespace {

using cftest::FromHex;
using Bytes = std::vector<std::uint8_t>;

TEST(KeyCrypto, Argon2idMatchesRfc9106) {
  const Bytes password(32, 0x01);
  const Bytes salt(16, 0x02);
  const Bytes secret(8, 0x03);
  const Bytes associated(12, 0x04);
  for (const bool threads : {true, false}) {
    Bytes tag(32);
    std::string error;
    ASSERT_TRUE(issuer::Argon2id(password.data(), password.size(), salt.data(), salt.size(),
                                 {3, 32, 4}, tag.data(), tag.size(), &error, secret.data(),
                                 secret.size(), associated.data(), associated.size(), threads))
        << error;
    EXPECT_EQ(tag, FromHex("0d640df58d78766c08c037a34a8b53c9d01ef0452d75b65eb52520e96b01e659"));
  }
}

// Lanes filled on threads give the bytes of lanes filled one after the
// other, the way of the published vector's four lanes included.
TEST(KeyCrypto, Argon2idLanesOnThreadsMatchOneAfterTheOther) {
  const Bytes password(32, 0x01);
  const Bytes salt(16, 0x02);
  for (const issuer::Argon2Params params :
       {issuer::Argon2Params{3, 32, 4}, {1, 24, 3}, {2, 256, 2}, {1, 1024, 16}}) {
    Bytes threaded(32);
    Bytes sequential(32);
    std::string error;
    ASSERT_TRUE(issuer::Argon2id(password.data(), password.size(), salt.data(), salt.size(), params,
                                 threaded.data(), 32, &error))
        << error;
    ASSERT_TRUE(issuer::Argon2id(password.data(), password.size(), salt.data(), salt.size(), params,
                                 sequential.data(), 32, &error, nullptr, 0, nullptr, 0, false))
        << error;
    EXPECT_EQ(threaded, sequential) << params.lanes << " lanes";
  }
}

TEST(KeyCrypto, Argon2idRefusesParametersArgon2DoesNotTake) {
  const Bytes password(8, 0x01);
  const Bytes salt(16, 0x02);
  Bytes out(32, 0xAA);
  std::string error;
  // Less memory than 8 KiB a lane, and no passes.
  for (const issuer::Argon2Params bad : {issuer::Argon2Params{1, 7, 1}, {0, 64, 1}, {1, 64, 0}}) {
    error.clear();
    EXPECT_FALSE(issuer::Argon2id(password.data(), password.size(), salt.data(), salt.size(), bad,
                                  out.data(), out.size(), &error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(out, Bytes(32, 0));  // nothing of a half-made key is left
  }
}

struct AeadVector {
  Bytes key = FromHex("808182838485868788898a8b8c8d8e8f909192939495969798999a9b9c9d9e9f");
  Bytes nonce = FromHex("070000004041424344454647");
  Bytes aad = FromHex("50515253c0c1c2c3c4c5c6c7");
  std::string plain =
      "Ladies and Gentlemen of the class of '99: If I could offer you only one tip for the "
      "future, sunscreen would be it.";
  Bytes sealed = FromHex(
      "d31a8d34648e60db7b86afbc53ef7ec2a4aded51296e08fea9e2b5a736ee62d63dbea45e8ca9671282fafb69"
      "da92728b1a71de0a9e060b2905d6a5b67ecd3b3692ddbd7f2d778b8c9803aee328091b58fab324e4fad67594"
      "5585808b4831d7bc3ff4def08e4b7a9de576d26586cec64b6116"
      "1ae10b594f09e26a7e902ecbd0600691");
};

TEST(KeyCrypto, AeadMatchesRfc8439) {
  const AeadVector v;
  Bytes out(v.plain.size() + issuer::kAeadTagSize);
  ASSERT_TRUE(issuer::AeadEncrypt(v.key.data(), v.nonce.data(), v.aad.data(), v.aad.size(),
                                  reinterpret_cast<const std::uint8_t*>(v.plain.data()),
                                  v.plain.size(), out.data()));
  EXPECT_EQ(out, v.sealed);
  Bytes plain(v.plain.size());
  ASSERT_TRUE(issuer::AeadDecrypt(v.key.data(), v.nonce.data(), v.aad.data(), v.aad.size(),
                                  v.sealed.data(), plain.size(), plain.data()));
  EXPECT_EQ(std::string(plain.begin(), plain.end()), v.plain);
}

// One changed bit anywhere (cipher text, tag, associated data, nonce, key)
// is refused, and nothing deciphered is handed out.
TEST(KeyCrypto, AeadRefusesEveryChangedBit) {
  const AeadVector v;
  const std::size_t n = v.plain.size();
  auto opens = [n](Bytes key, Bytes nonce, Bytes aad, Bytes sealed) {
    Bytes plain(n, 0xAA);
    const bool ok = issuer::AeadDecrypt(key.data(), nonce.data(), aad.data(), aad.size(),
                                        sealed.data(), n, plain.data());
    EXPECT_TRUE(ok || plain == Bytes(n, 0));
    return ok;
  };
  ASSERT_TRUE(opens(v.key, v.nonce, v.aad, v.sealed));
  for (Bytes AeadVector::*field :
       {&AeadVector::key, &AeadVector::nonce, &AeadVector::aad, &AeadVector::sealed}) {
    const std::size_t size = (v.*field).size();
    for (std::size_t bit = 0; bit < 8 * size; ++bit) {
      AeadVector w;
      (w.*field)[bit / 8] ^= static_cast<std::uint8_t>(1u << (bit % 8));
      EXPECT_FALSE(opens(w.key, w.nonce, w.aad, w.sealed)) << "bit " << bit;
    }
  }
  // Associated data cut short or grown by a byte.
  Bytes shorter(v.aad.begin(), v.aad.end() - 1);
  Bytes longer = v.aad;
  longer.push_back(0);
  EXPECT_FALSE(opens(v.key, v.nonce, shorter, v.sealed));
  EXPECT_FALSE(opens(v.key, v.nonce, longer, v.sealed));
}

}  // namespace
