// CF_PTOP end to end: containers made by the issuer's library, detached
// signature texts checked by the verifier (VerifySignedData with the signer's
// public key record, CF_CFS for the development key), refusals that leave the
// caller's buffer alone, and the key released on every path.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "cfcrypt.h"
#include "digest/digest.h"
#include "frame/settings.h"
#include "keys/pubkey.h"
#include "keys/signing_key.h"
#include "mp/params.h"
#include "sign/record.h"
#include "sign/sign.h"
#include "sign/verify.h"
#include "support/test_containers.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using cftest::TestSigner;

// CF_PTOP into a 61-byte buffer pre-filled with 0x5A; *ok receives the result.
std::string Sign(const void* container, const char* text, int* ok, Bytes* raw = nullptr) {
  char buffer[CF_SIGNATURE_TEXT_SIZE + 8];
  std::memset(buffer, 0x5A, sizeof buffer);
  char* out = buffer;
  *ok = CF_PTOP(container, text, &out);
  if (raw != nullptr) raw->assign(buffer, buffer + sizeof buffer);
  if (*ok != 1) return {};
  return std::string(buffer);
}

std::string SignOk(const TestSigner& signer, const char* text) {
  int ok = 0;
  const std::string detached = Sign(signer.container.data(), text, &ok);
  EXPECT_EQ(ok, 1);
  return detached;
}

// The text, the opening marker and the detached signature text.
Bytes Attach(const std::string& text, const std::string& detached) {
  Bytes data(text.begin(), text.end());
  data.insert(data.end(), cf::kOpeningMarker, cf::kOpeningMarker + 4);
  data.insert(data.end(), detached.begin(), detached.end());
  return data;
}

cf::Status VerifyEvery(const Bytes& data, const Bytes& public_record) {
  const void* list[1] = {public_record.data()};
  return cf::VerifySignedData(data.data(), static_cast<std::int32_t>(data.size()), nullptr, false,
                              list, 1, cf::kVerifyEveryKey);
}

// The verifier's check of one signature over an explicit content: the
// public key loaded into a context, the content digested whole, s and e
// from the detached text.
cf::Status CheckOver(const std::string& content, const std::string& detached,
                     const Bytes& public_record) {
  cf::VerifyContext ctx;
  std::memset(&ctx, 0, sizeof ctx);
  EXPECT_EQ(cf::LoadPublicKeyRecord(&ctx, public_record.data(), nullptr), cf::kOk);
  EXPECT_EQ(cf::DigestBuffer(&ctx.content_digest, content.data(),
                             static_cast<std::int32_t>(content.size())),
            cf::kOk);
  Bytes record(cf::kOpeningMarker, cf::kOpeningMarker + 4);
  record.insert(record.end(), detached.begin(), detached.end());
  if (record.size() != 64) return cf::kErrArgument;
  if (cf::ReadSignatureValue(record.data(), ctx.response, ctx.challenge) != 27)
    return cf::kCheckFailed;
  return cf::CheckSignature(&ctx);
}

bool IsAlphabet(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '+' ||
         c == '/';
}

TEST(SignText, DetachedTextLayout) {
  const std::string d = SignOk(cftest::DevSigner(), "hello");
  ASSERT_EQ(d.size(), 60u);
  EXPECT_EQ(d.substr(0, 22), std::string(cftest::kDevHolder).substr(0, 22));
  for (std::size_t i = 22; i < 58; ++i) EXPECT_TRUE(IsAlphabet(d[i])) << i;
  EXPECT_EQ(static_cast<unsigned char>(d[58]), 0xAD);
  EXPECT_EQ(static_cast<unsigned char>(d[59]), 0xAD);
}

// Behind the opening marker and after the text it signed, the detached text
// is a record that the verifier accepts for the signer, for texts short and
// long: a text of 256 characters or more is signed whole, never cut.
TEST(SignText, AttachedSignatureVerifies) {
  const TestSigner other = cftest::OtherSigner("Another holder of a test key", 77);
  struct Case {
    std::string text;
    const char* why;
  } cases[] = {
      {"x", "one character"},
      {"The quick brown fox jumps over the lazy dog", "a sentence"},
      {std::string(255, 'a'), "fills a 256-byte working buffer exactly"},
      {std::string(256, 'b'), "one character past such a buffer"},
      {std::string(300, 'c') + "tail", "tail beyond 255 characters is signed"},
      {std::string(0x7000 * 2 + 5, 'd'), "digested in several pieces"},
  };
  for (const TestSigner* signer : {&cftest::DevSigner(), &other}) {
    for (const auto& c : cases) {
      const std::string d = SignOk(*signer, c.text.c_str());
      ASSERT_EQ(d.size(), 60u) << c.why;
      EXPECT_EQ(VerifyEvery(Attach(c.text, d), signer->public_record), cf::kOk) << c.why;
      if (c.text.size() > 255) {
        // Cut to 255 characters, the text no longer matches the signature.
        EXPECT_NE(VerifyEvery(Attach(c.text.substr(0, 255), d), signer->public_record), cf::kOk)
            << c.why;
      }
    }
  }
}

// Null and empty text both sign the default text.
TEST(SignText, NullAndEmptySignDefaultText) {
  const TestSigner& dev = cftest::DevSigner();
  for (const char* text : {static_cast<const char*>(nullptr), ""}) {
    const std::string d = SignOk(dev, text);
    EXPECT_EQ(VerifyEvery(Attach(cf::DefaultText, d), dev.public_record), cf::kOk);
    EXPECT_NE(VerifyEvery(Attach("x", d), dev.public_record), cf::kOk);
  }
}

// Every call loads a fresh key with a fresh nonce counter: one text signed
// twice gives two signatures, both good.
TEST(SignText, TwoSignaturesOfOneTextDifferAndBothVerify) {
  const TestSigner& dev = cftest::DevSigner();
  const std::string a = SignOk(dev, "same text");
  const std::string b = SignOk(dev, "same text");
  EXPECT_NE(a, b);
  EXPECT_EQ(a.substr(0, 22), b.substr(0, 22));
  EXPECT_EQ(VerifyEvery(Attach("same text", a), dev.public_record), cf::kOk);
  EXPECT_EQ(VerifyEvery(Attach("same text", b), dev.public_record), cf::kOk);
}

// A text that ends in bytes shaped like a record is signed whole: the
// signature checks out over the whole text and not over the part before the
// look-alike.
TEST(SignText, TextEndingLikeARecordIsSignedWhole) {
  const TestSigner& dev = cftest::DevSigner();
  const std::string inner = "content";
  const std::string first = SignOk(dev, inner.c_str());
  const Bytes attached = Attach(inner, first);
  const std::string text(attached.begin(), attached.end());
  const std::string d = SignOk(dev, text.c_str());
  EXPECT_EQ(CheckOver(text, d, dev.public_record), cf::kOk);
  EXPECT_EQ(CheckOver(inner, d, dev.public_record), cf::kCheckFailed);
}

bool WriteFile(const std::filesystem::path& path, const Bytes& data) {
  std::FILE* f = std::fopen(path.string().c_str(), "wb");
  if (f == nullptr) return false;
  const bool ok = std::fwrite(data.data(), 1, data.size(), f) == data.size();
  return std::fclose(f) == 0 && ok;
}

// The development key's signature, from devkeys/dev.key and from a container
// made here, makes a file that CF_CFS accepts; another key's does not.
TEST(SignText, DevKeySignatureSatisfiesFileCheck) {
  if (cf::kBuiltinKeySize == 0) GTEST_SKIP() << "no built-in key in this build";
  Bytes dev_key(313);
  std::FILE* kf = std::fopen(CF_DEVKEYS_DIR "/dev.key", "rb");
  ASSERT_NE(kf, nullptr) << "devkeys/dev.key";
  ASSERT_EQ(std::fread(dev_key.data(), 1, dev_key.size(), kf), dev_key.size());
  std::fclose(kf);

  const std::string text = "release notes\r\n";
  // A name of this run's own: test runs of several builds share the temporary
  // folder, and one run's file must not be replaced or removed under another.
  std::random_device rd;
  const auto path = std::filesystem::temp_directory_path() /
                    ("cfcrypt_test_sign_text_" + std::to_string(rd()) + ".txt");
  for (const void* container : {static_cast<const void*>(dev_key.data()),
                                static_cast<const void*>(cftest::DevSigner().container.data())}) {
    int ok = 0;
    const std::string d = Sign(container, text.c_str(), &ok);
    ASSERT_EQ(ok, 1);
    ASSERT_TRUE(WriteFile(path, Attach(text, d)));
    EXPECT_EQ(CF_CFS(path.string().c_str()), 1);
  }
  const TestSigner other = cftest::OtherSigner("Another holder of a test key", 5);
  ASSERT_TRUE(WriteFile(path, Attach(text, SignOk(other, text.c_str()))));
  EXPECT_EQ(CF_CFS(path.string().c_str()), 0);
  std::filesystem::remove(path);
}

// A holder name with a zero byte among its first 22 ends the detached text
// there: the copy stops at the first zero byte of the record's tail.
TEST(SignText, ShortHolderNameEndsTheText) {
  const std::vector<std::uint8_t> x = cftest::FromHex(cftest::kDevPrivateValue);
  const TestSigner short_name = cftest::MakeSigner(x.data(), "Ann");
  Bytes raw;
  int ok = 0;
  const std::string d = Sign(short_name.container.data(), "text", &ok, &raw);
  EXPECT_EQ(ok, 1);
  EXPECT_EQ(d, "Ann");
  EXPECT_EQ(raw[3], 0);
  EXPECT_EQ(raw[4], 0x5A) << "nothing written past the NUL";
}

// ---- Refusals ---------------------------------------------------------------------

TEST(SignText, RefusalsLeaveTheBufferUnwritten) {
  const std::vector<std::uint8_t> x = cftest::FromHex(cftest::kDevPrivateValue);
  cftest::Container garbage{};
  for (std::size_t i = 0; i < garbage.size(); ++i) garbage[i] = static_cast<std::uint8_t>(i * 7);
  const TestSigner flagged = cftest::MakeSigner(
      x.data(), cftest::kDevHolder, [](issuer::ContainerFields* f) { f->key_flags = 1; });
  const TestSigner expired =
      cftest::MakeSigner(x.data(), cftest::kDevHolder, [](issuer::ContainerFields* f) {
        f->valid_day = 1;
        f->valid_month = 1;
        f->valid_year = 2000;
      });
  struct Case {
    const void* container;
    const char* why;
  } cases[] = {
      {nullptr, "no container"},
      {garbage.data(), "not a container"},
      {flagged.container.data(), "key flags bit 0"},
      {expired.container.data(), "expired"},
  };
  for (const auto& c : cases) {
    for (const char* text : {static_cast<const char*>(nullptr), "text"}) {
      Bytes raw;
      int ok = -1;
      Sign(c.container, text, &ok, &raw);
      EXPECT_EQ(ok, 0) << c.why;
      for (std::uint8_t b : raw) ASSERT_EQ(b, 0x5A) << c.why;
    }
  }
  EXPECT_EQ(CF_PTOP(cftest::DevSigner().container.data(), "text", nullptr), 0);
  char* null_buffer = nullptr;
  EXPECT_EQ(CF_PTOP(cftest::DevSigner().container.data(), "text", &null_buffer), 0);
  EXPECT_EQ(null_buffer, nullptr);
}

// ---- Key lifetime -------------------------------------------------------------------

std::atomic<int> g_releases{0};
std::atomic<int> g_dirty_releases{0};

void CountRelease(const cf::SigningKey* key) noexcept {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(key);
  bool clean = true;
  for (std::size_t i = 0; i < sizeof(cf::SigningKey); ++i) clean = clean && bytes[i] == 0;
  ++g_releases;
  if (!clean) ++g_dirty_releases;
}

// The key is released, wiped, once per call, whether signing succeeds or the
// loader refuses the container.
TEST(SignText, KeyReleasedWipedOnEveryPath) {
  const std::vector<std::uint8_t> x = cftest::FromHex(cftest::kDevPrivateValue);
  const TestSigner expired =
      cftest::MakeSigner(x.data(), cftest::kDevHolder, [](issuer::ContainerFields* f) {
        f->valid_day = 1;
        f->valid_month = 1;
        f->valid_year = 2000;
      });
  g_releases = 0;
  g_dirty_releases = 0;
  cf::SetKeyReleaseHook(CountRelease);
  int ok = 0;
  Sign(cftest::DevSigner().container.data(), "text", &ok);
  EXPECT_EQ(ok, 1);
  EXPECT_EQ(g_releases.load(), 1);
  Sign(expired.container.data(), "text", &ok);
  EXPECT_EQ(ok, 0);
  EXPECT_EQ(g_releases.load(), 2);
  cf::SetKeyReleaseHook(nullptr);
  EXPECT_EQ(g_dirty_releases.load(), 0);
}

}  // namespace
