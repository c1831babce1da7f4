// CF_PTOP's exact output for a table of texts, with everything that varies
// between runs pinned: the generator's state, its clock, the system
// randomness added at load and the calendar date. The table was made once;
// any change of arithmetic, cipher or generator that moves a signature byte
// fails here, on every target, with every Montgomery kernel and keystream.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "cfcrypt.h"
#include "issuer/sign_file.h"
#include "keys/cipher_stream.h"
#include "keys/random.h"
#include "keys/signing_key.h"
#include "mp/mont_kernel.h"
#include "sign/sign.h"
#include "support/hex.h"
#include "support/variants.h"
#include "support/vectors.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

std::uint32_t g_clock = 0;
Bytes g_fresh;

std::uint32_t PinnedClock() noexcept {
  return g_clock;
}
bool PinnedRandom(void* buffer, std::size_t n) noexcept {
  if (n != g_fresh.size()) return false;
  std::memcpy(buffer, g_fresh.data(), n);
  return true;
}
bool PinnedDate(std::uint16_t* year, std::uint16_t* month, std::uint16_t* day) noexcept {
  *year = 2026;
  *month = 12;
  *day = 31;
  return true;
}

class SignVectors : public ::testing::Test {
 protected:
  void SetUp() override {
    cf::RandomSetClock(PinnedClock);
    cf::SetSystemRandomSource(PinnedRandom);
    cf::SetDateSource(PinnedDate);
  }
  void TearDown() override {
    cf::RandomSetClock(nullptr);
    cf::SetSystemRandomSource(nullptr);
    cf::SetDateSource(nullptr);
  }
};

TEST_F(SignVectors, PinnedSignatureTexts) {
  const auto records = cftest::LoadVectors("sign_text.txt");
  ASSERT_TRUE(records.front().Has("container"));
  const Bytes container = records.front().Bytes("container");
  ASSERT_EQ(container.size(), cf::kContainerSize);
  // Every kernel set, and with each both ways of making the loader's
  // keystream.
  cftest::ForEachVariant(cf::MpKernelFamily(), [&](std::size_t) {
    cftest::ForEachVariant(cf::CipherKeystreamFamily(), [&](std::size_t) {
      int signed_texts = 0;
      for (std::size_t i = 1; i < records.size(); ++i) {
        const auto& rec = records[i];
        const std::string text = rec.Text("text");
        g_clock = static_cast<std::uint32_t>(rec.Int("clock"));
        g_fresh = rec.Bytes("fresh");
        cf::RandomSetState(static_cast<std::uint32_t>(rec.Int("seed")),
                           static_cast<std::uint16_t>(rec.Int("counter")));
        char buffer[CF_SIGNATURE_TEXT_SIZE + 8];
        std::memset(buffer, 0x5A, sizeof buffer);
        char* out = buffer;
        ASSERT_EQ(CF_PTOP(container.data(), text.c_str(), &out), 1) << rec.where();
        EXPECT_EQ(cftest::ToHex(buffer, std::strlen(buffer)), cftest::ToHex(rec.Bytes("signature")))
            << rec.where();
        ++signed_texts;
      }
      EXPECT_GE(signed_texts, 8);
    });
  });
}

// A text streamed from a file (cfcrypt sign --file) is digested in pieces
// and signed from its digest: the same pinned texts, whatever the pieces.
TEST_F(SignVectors, TextsDigestedInPiecesSignAsInMemory) {
  const auto records = cftest::LoadVectors("sign_text.txt");
  const Bytes container = records.front().Bytes("container");
  ASSERT_EQ(container.size(), cf::kContainerSize);
  int signed_texts = 0;
  for (const std::size_t piece :
       {std::size_t{1}, std::size_t{7}, std::size_t{64}, std::size_t{1000}}) {
    for (std::size_t i = 1; i < records.size(); ++i) {
      const auto& rec = records[i];
      const std::string text = rec.Text("text");
      if (text.empty()) continue;  // CF_PTOP signs the default text instead
      g_clock = static_cast<std::uint32_t>(rec.Int("clock"));
      g_fresh = rec.Bytes("fresh");
      cf::RandomSetState(static_cast<std::uint32_t>(rec.Int("seed")),
                         static_cast<std::uint16_t>(rec.Int("counter")));
      cf::SigningKey* key = cf::LoadPrivateKey(container.data());
      ASSERT_NE(key, nullptr) << rec.where();
      issuer::ContentDigest digest;
      const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
      for (std::size_t at = 0; at < text.size(); at += piece) {
        digest.Add(bytes + at, std::min(piece, text.size() - at));
      }
      key->content_digest = digest.Finish();
      char buffer[CF_SIGNATURE_TEXT_SIZE + 8];
      std::memset(buffer, 0x5A, sizeof buffer);
      const int done = cf::SignDigestDetached(key, buffer);
      cf::ReleaseSigningKey(key);
      ASSERT_EQ(done, 1) << rec.where();
      EXPECT_EQ(cftest::ToHex(buffer, std::strlen(buffer)), cftest::ToHex(rec.Bytes("signature")))
          << rec.where() << " in pieces of " << piece;
      ++signed_texts;
    }
  }
  EXPECT_GE(signed_texts, 4 * 7);
}

}  // namespace
