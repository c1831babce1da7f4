// Protected key files: the layout doc/protected-key-file.md describes, the
// round trip of every kind of secret, and the refusals: a wrong passphrase,
// every changed bit, every cut, a later version, a header that names
// another key. Small KDF costs where the file lets the writer choose them,
// the default once.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/secret_memory.h"
#include "fingerprint.h"
#include "key_crypto.h"
#include "keys/key_format.h"
#include "mp/mp.h"
#include "mp/params.h"
#include "protected_file.h"
#include "support/test_containers.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using issuer::OpenResult;
using issuer::SecretKind;

constexpr issuer::Argon2Params kCheap = {1, 8, 1};
const std::string kPassphrase = "correct horse battery staple";

Bytes ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

struct Secret {
  SecretKind kind;
  Bytes bare;
};

std::vector<Secret> DevSecrets() {
  return {{SecretKind::kContainer, ReadFile(CF_DEVKEYS_DIR "/dev.key")},
          {SecretKind::kSealSecret, ReadFile(CF_DEVKEYS_DIR "/seal-secret.txt")},
          {SecretKind::kPrivateKey, ReadFile(CF_DEVKEYS_DIR "/dev-private.txt")}};
}

Bytes Protect(const Secret& s, const std::string& passphrase = kPassphrase,
              const issuer::Argon2Params& params = kCheap) {
  Bytes file;
  std::string error;
  EXPECT_TRUE(issuer::ProtectSecret(s.kind, s.bare.data(), s.bare.size(),
                                    reinterpret_cast<const std::uint8_t*>(passphrase.data()),
                                    passphrase.size(), params, &file, &error))
      << error;
  return file;
}

struct Opened {
  OpenResult result;
  Bytes bare;
  std::string error;
  issuer::ProtectedHeader header;
};

Opened Open(const Bytes& file, const std::string& passphrase = kPassphrase) {
  Opened o;
  common::SecretBytes bare;
  o.result = issuer::OpenProtected(file.data(), file.size(),
                                   reinterpret_cast<const std::uint8_t*>(passphrase.data()),
                                   passphrase.size(), &o.header, &bare, &o.error);
  o.bare.assign(bare.data(), bare.data() + bare.size());
  return o;
}

std::uint32_t Get32(const Bytes& b, std::size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

bool Contains(const Bytes& haystack, const std::uint8_t* needle, std::size_t n) {
  return std::search(haystack.begin(), haystack.end(), needle, needle + n) != haystack.end();
}

// The built-in key's public numbers: the development key's.
issuer::PublicNumbers BuiltinNumbers() {
  issuer::PublicNumbers numbers = {};
  std::memcpy(numbers.y, cf::kBuiltinKey + 12 + 24, sizeof numbers.y);
  return numbers;
}

TEST(ProtectedFile, EveryKindOpensToItsBareBytes) {
  for (const Secret& s : DevSecrets()) {
    SCOPED_TRACE(issuer::SecretKindWords(s.kind));
    ASSERT_FALSE(s.bare.empty());
    const Bytes file = Protect(s);
    ASSERT_EQ(file.size(), issuer::kProtectedHeaderSize + s.bare.size() + issuer::kAeadTagSize);
    const Opened o = Open(file);
    ASSERT_EQ(o.result, OpenResult::kOpened) << o.error;
    EXPECT_EQ(o.bare, s.bare);
    // A fresh salt and nonce each time: the same secret never gives the
    // same file twice.
    const Bytes again = Protect(s);
    EXPECT_NE(Bytes(file.begin() + 32, file.begin() + 60),
              Bytes(again.begin() + 32, again.begin() + 60));
    EXPECT_NE(Bytes(file.begin() + 416, file.end()), Bytes(again.begin() + 416, again.end()));
  }
}

// The header read by the offsets the format's description gives, not by the
// reader under test.
TEST(ProtectedFile, HeaderIsLaidOutAsDocumented) {
  const std::vector<Secret> secrets = DevSecrets();
  for (const Secret& s : secrets) {
    SCOPED_TRACE(issuer::SecretKindWords(s.kind));
    const Bytes file = Protect(s, kPassphrase, {2, 64, 1});
    EXPECT_EQ(Bytes(file.begin(), file.begin() + 8),
              (Bytes{0x89, 'C', 'F', 'K', '\r', '\n', 0x1A, '\n'}));
    EXPECT_EQ(file[8] | file[9] << 8, 1);      // version
    EXPECT_EQ(file[10] | file[11] << 8, 416);  // header size
    EXPECT_EQ(file[12], static_cast<std::uint8_t>(s.kind));
    EXPECT_EQ(file[13], 1);  // Argon2id
    EXPECT_EQ(file[14], 1);  // ChaCha20-Poly1305
    EXPECT_EQ(Get32(file, 16), 2u);
    EXPECT_EQ(Get32(file, 20), 64u);
    EXPECT_EQ(Get32(file, 24), 1u);
    EXPECT_EQ(Get32(file, 28), s.bare.size());
  }
  // The development container and private key file name the built-in key.
  const issuer::PublicNumbers numbers = BuiltinNumbers();
  std::uint8_t fingerprint[16];
  issuer::FingerprintBytes(numbers, fingerprint);
  std::uint8_t holder[128] = {};
  std::memcpy(holder, cftest::kDevHolder, std::strlen(cftest::kDevHolder));
  for (const Secret& s : {secrets[0], secrets[2]}) {
    const Bytes file = Protect(s);
    EXPECT_EQ(Bytes(file.begin() + 64, file.begin() + 192), Bytes(holder, holder + 128));
    EXPECT_EQ(Bytes(file.begin() + 192, file.begin() + 384),
              Bytes(&numbers.y[0][0], &numbers.y[0][0] + 192));
    EXPECT_EQ(Bytes(file.begin() + 384, file.begin() + 400), Bytes(fingerprint, fingerprint + 16));
  }
  // The seal secret names the seal modulus.
  std::uint8_t modulus[20];
  cf::MpToBytes(cf::kSealModulus, 20, modulus);
  const Bytes seal = Protect(secrets[1]);
  EXPECT_EQ(Bytes(seal.begin() + 192, seal.begin() + 212), Bytes(modulus, modulus + 20));
  EXPECT_EQ(Bytes(seal.begin() + 64, seal.begin() + 192), Bytes(128, 0));
}

// Nothing of the secret in the clear: not the blob, not the container as
// unscrambled, not the private value, not eight bytes in a row of any.
TEST(ProtectedFile, HoldsNothingOfTheSecretInTheClear) {
  const cftest::TestSigner& dev = cftest::DevSigner();
  const Bytes blob(dev.container.begin(), dev.container.end());
  Bytes unscrambled = blob;
  for (auto& b : unscrambled) b ^= cf::kScrambleByte;
  const Bytes file = Protect({SecretKind::kContainer, blob});
  const Bytes secret_part(file.begin() + issuer::kProtectedHeaderSize, file.end());
  for (const Bytes* source : {&blob, static_cast<const Bytes*>(&unscrambled)}) {
    // The label is public; from the issuer block on, everything is secret.
    for (std::size_t at = cf::kIssuerBlockAt; at + 8 <= source->size(); ++at)
      EXPECT_FALSE(Contains(file, source->data() + at, 8)) << "bytes " << at;
  }
  for (std::size_t at = 0; at + 8 <= dev.x.size(); ++at)
    EXPECT_FALSE(Contains(file, dev.x.data() + at, 8));
  // The private key file's hex text neither.
  const Secret text = DevSecrets()[2];
  const Bytes protected_text = Protect(text);
  const std::string hex = cftest::kDevPrivateValue;
  EXPECT_FALSE(Contains(protected_text, reinterpret_cast<const std::uint8_t*>(hex.data()), 8));
}

TEST(ProtectedFile, WrongPassphraseIsOneRefusal) {
  const Bytes file = Protect(DevSecrets()[0]);
  for (const std::string wrong : {"correct horse battery stapl", "correct horse battery staple\n",
                                  "Correct horse battery staple", "x"}) {
    const Opened o = Open(file, wrong);
    EXPECT_EQ(o.result, OpenResult::kWrongOrDamaged) << wrong;
    EXPECT_EQ(o.error, issuer::kWrongPassphraseWords);
    EXPECT_TRUE(o.bare.empty());
  }
}

// Every bit of every byte: the header's, the cipher text's, the tag's. No
// change opens; those the header's checks see are refused before the KDF
// runs, every other one by the tag, in the same words as a wrong passphrase.
TEST(ProtectedFile, EveryChangedBitIsRefused) {
  const Bytes file = Protect(DevSecrets()[0]);
  std::size_t by_header = 0;
  std::size_t by_tag = 0;
  std::string skipped_words;
  for (std::size_t bit = 0; bit < 8 * file.size(); ++bit) {
    Bytes changed = file;
    changed[bit / 8] ^= static_cast<std::uint8_t>(1u << (bit % 8));
    // A changed cost within the bounds is refused by the tag too, after the
    // KDF has spent what it asks for (up to 1 GiB): only the cheap ones run.
    if (Get32(changed, 16) * std::uint64_t{Get32(changed, 20)} > 4096 &&
        issuer::Argon2ParamsAllowed({Get32(changed, 16), Get32(changed, 20), Get32(changed, 24)},
                                    &skipped_words)) {
      continue;
    }
    const Opened o = Open(changed);
    ASSERT_NE(o.result, OpenResult::kOpened) << "bit " << bit;
    ASSERT_TRUE(o.bare.empty());
    if (o.result == OpenResult::kRefused) {
      ++by_header;
    } else {
      ASSERT_EQ(o.result, OpenResult::kWrongOrDamaged) << "bit " << bit << ": " << o.error;
      ++by_tag;
    }
  }
  // The salt, nonce, holder name and cipher text are free to take any value:
  // only the tag can tell.
  EXPECT_GE(by_tag, 8 * (16 + 12 + 128 + 313 + 16));
  EXPECT_GT(by_header, 8 * 8u);  // the magic at least
}

TEST(ProtectedFile, CutOrGrownFilesAreRefused) {
  const Bytes file = Protect(DevSecrets()[0]);
  for (std::size_t n = 0; n < file.size(); ++n) {
    const Opened o = Open(Bytes(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(n)));
    ASSERT_EQ(o.result, OpenResult::kRefused) << n << " bytes: " << o.error;
  }
  Bytes grown = file;
  grown.push_back(0);
  const Opened o = Open(grown);
  EXPECT_EQ(o.result, OpenResult::kRefused);
  EXPECT_NE(o.error.find("bytes follow its end"), std::string::npos) << o.error;
  EXPECT_NE(Open(Bytes(file.begin(), file.end() - 1)).error.find("cut short"), std::string::npos);
}

TEST(ProtectedFile, LaterVersionIsNamed) {
  Bytes file = Protect(DevSecrets()[1]);
  file[8] = 2;
  const Opened o = Open(file);
  EXPECT_EQ(o.result, OpenResult::kRefused);
  EXPECT_NE(o.error.find("newer cfcrypt (protected key file format 2"), std::string::npos)
      << o.error;
  // Also when the rest would be laid out otherwise: only the first ten bytes count.
  EXPECT_NE(Open(Bytes(file.begin(), file.begin() + 10)).error.find("newer"), std::string::npos);
}

// The cost a header asks for is bounded before anything is derived: a file
// cannot make its reader take 4 GiB or a thousand passes.
TEST(ProtectedFile, KdfParametersAreBounded) {
  struct Case {
    issuer::Argon2Params params;
    bool allowed;
  };
  const Case cases[] = {
      {{1, 8, 1}, true},
      {{100, 1 << 20, 16}, true},
      {{0, 8, 1}, false},
      {{101, 8, 1}, false},
      {{1, 7, 1}, false},
      {{1, 127, 16}, false},
      {{1, (1 << 20) + 1, 1}, false},
      {{1, 8, 0}, false},
      {{1, 1024, 17}, false},
  };
  const Bytes file = Protect(DevSecrets()[1]);
  for (const Case& c : cases) {
    std::string error;
    EXPECT_EQ(issuer::Argon2ParamsAllowed(c.params, &error), c.allowed)
        << c.params.passes << " " << c.params.memory_kib << " " << c.params.lanes;
    if (c.allowed) continue;  // opening would cost what it asks for
    Bytes changed = file;
    for (int i = 0; i < 4; ++i) {
      changed[16 + i] = static_cast<std::uint8_t>(c.params.passes >> (8 * i));
      changed[20 + i] = static_cast<std::uint8_t>(c.params.memory_kib >> (8 * i));
      changed[24 + i] = static_cast<std::uint8_t>(c.params.lanes >> (8 * i));
    }
    EXPECT_EQ(Open(changed).result, OpenResult::kRefused);
  }
}

// Someone who knows the passphrase could write a header that names another
// key than the one inside, with a tag that checks out: the secret opened is
// still held against the header, so inspect and pubkey, which read only the
// header, cannot be led to name the wrong key for a file that signs.
TEST(ProtectedFile, HeaderNamingAnotherKeyIsRefused) {
  const cftest::TestSigner other = cftest::OtherSigner("another holder, 23 bytes or more", 7);
  const Bytes file = Protect(DevSecrets()[0]);
  const Bytes other_file =
      Protect({SecretKind::kContainer, Bytes(other.container.begin(), other.container.end())});
  // The development container's secret under the other key's header,
  // encrypted afresh under the same passphrase and salt.
  Bytes forged = file;
  std::copy(other_file.begin() + 64, other_file.begin() + 400, forged.begin() + 64);
  std::uint8_t key[32];
  std::string error;
  ASSERT_TRUE(issuer::Argon2id(reinterpret_cast<const std::uint8_t*>(kPassphrase.data()),
                               kPassphrase.size(), forged.data() + 32, 16, kCheap, key, 32,
                               &error));
  const Bytes bare = DevSecrets()[0].bare;
  ASSERT_TRUE(issuer::AeadEncrypt(key, forged.data() + 48, forged.data(), 416, bare.data(),
                                  bare.size(), forged.data() + 416));
  const Opened o = Open(forged);
  EXPECT_EQ(o.result, OpenResult::kMismatch);
  EXPECT_TRUE(o.bare.empty());
  EXPECT_NE(o.error.find("its holder name and its public numbers differ"), std::string::npos)
      << o.error;
}

TEST(ProtectedFile, ProtectsOnlyWhatItIsToldOf) {
  const std::vector<Secret> secrets = DevSecrets();
  const cftest::TestSigner& dev = cftest::DevSigner();
  struct Case {
    SecretKind kind;
    Bytes bare;
    const char* words;
  };
  const Case cases[] = {
      {SecretKind::kContainer, dev.public_record, "is not a private key container"},
      {SecretKind::kContainer, Bytes(313, 0x5A), "not a private key container that this build"},
      {SecretKind::kSealSecret, secrets[2].bare, "no seal_p line"},
      {SecretKind::kPrivateKey, secrets[1].bare, "no private_value line"},
      {SecretKind::kPrivateKey, Bytes(), "(0 bytes)"},
  };
  for (const Case& c : cases) {
    Bytes file;
    std::string error;
    EXPECT_FALSE(issuer::ProtectSecret(c.kind, c.bare.data(), c.bare.size(),
                                       reinterpret_cast<const std::uint8_t*>("pw"), 2, kCheap,
                                       &file, &error));
    EXPECT_NE(error.find(c.words), std::string::npos) << error;
    EXPECT_TRUE(file.empty());
  }
}

// The file's own cost, once: 64 MiB, three passes, four lanes, recorded.
TEST(ProtectedFile, DefaultCostIsRecordedAndOpens) {
  const Secret s = DevSecrets()[0];
  const Bytes file = Protect(s, kPassphrase, issuer::kDefaultArgon2);
  EXPECT_EQ(Get32(file, 16), 3u);
  EXPECT_EQ(Get32(file, 20), 65536u);
  EXPECT_EQ(Get32(file, 24), 4u);
  const Opened o = Open(file);
  ASSERT_EQ(o.result, OpenResult::kOpened) << o.error;
  EXPECT_EQ(o.bare, s.bare);
}

}  // namespace
