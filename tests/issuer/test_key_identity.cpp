// A bare container held against its public key record before it signs.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "key_identity.h"
#include "sign/verify.h"
#include "sign_file.h"
#include "support/test_containers.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Every one of the 313 * 8 single-bit changes of the development container,
// with the development key's record: the change makes the container refused
// (by the loader, or by the record check), or it is one the format ignores,
// and then what the container signs verifies under the record. Never a
// signature that fails.
TEST(ContainerAgainstRecord, EveryChangedBitIsRefusedOrSignsRight) {
  const cftest::TestSigner& dev = cftest::DevSigner();
  const Bytes& record = dev.public_record;
  const Bytes content = {'a', ' ', 'f', 'i', 'l', 'e', '\n'};
  std::size_t by_loader = 0;
  std::size_t by_record = 0;
  std::size_t ignored = 0;
  std::string why;
  ASSERT_TRUE(issuer::ContainerMatchesRecord(dev.container.data(), dev.container.size(),
                                             record.data(), record.size(), &why))
      << why;
  for (std::size_t bit = 0; bit < 8 * dev.container.size(); ++bit) {
    cftest::Container changed = dev.container;
    changed[bit / 8] ^= static_cast<std::uint8_t>(1u << (bit % 8));
    issuer::SigningKeyPtr key;
    if (issuer::LoadSigningKey(changed.data(), changed.size(), &key) != 0) {
      ++by_loader;
      continue;
    }
    if (!issuer::ContainerMatchesRecord(changed.data(), changed.size(), record.data(),
                                        record.size(), &why)) {
      ++by_record;
      continue;
    }
    ++ignored;
    Bytes signed_data;
    ASSERT_EQ(issuer::ResignData(key.get(), content, &signed_data), issuer::SignFileStatus::kOk);
    const void* keys[] = {record.data()};
    EXPECT_EQ(
        cf::VerifySignedData(signed_data.data(), static_cast<std::int32_t>(signed_data.size()),
                             nullptr, false, keys, 1, cf::kVerifyEveryKey),
        cf::kOk)
        << "bit " << bit << " of byte " << bit / 8 << " signs what its record refuses";
  }
  // The holder name (128 bytes) and the signing exponent (18) are caught by
  // the record, nothing else needs it; what the format ignores signs right.
  EXPECT_GE(by_record, 8 * (128 + 18) - 8 * 4);
  EXPECT_GT(ignored, 8 * 64u);  // the nonce material at least
  EXPECT_EQ(by_loader + by_record + ignored, 313u * 8);
  std::printf("refused by the loader %zu, by the record %zu, ignored %zu\n", by_loader, by_record,
              ignored);
}

TEST(ContainerAgainstRecord, SaysWhatDiffers) {
  const cftest::TestSigner& dev = cftest::DevSigner();
  const cftest::TestSigner other = cftest::OtherSigner(cftest::kDevHolder, 5);
  const cftest::TestSigner renamed =
      cftest::MakeSigner(dev.x.data(), std::string(cftest::kDevHolder) + " (renamed)");
  const cftest::TestSigner stranger = cftest::OtherSigner("a stranger, twenty-three+", 6);
  struct Case {
    const cftest::TestSigner* signer;
    const char* words;
  };
  for (const Case& c :
       {Case{&other, "its public numbers differ"}, Case{&renamed, "its holder name differs"},
        Case{&stranger, "its holder name and its public numbers differ"}}) {
    std::string why;
    EXPECT_FALSE(issuer::ContainerMatchesRecord(
        c.signer->container.data(), 313, dev.public_record.data(), dev.public_record.size(), &why));
    EXPECT_EQ(why, c.words);
  }
}

}  // namespace
