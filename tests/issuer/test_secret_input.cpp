// Secrets as the tools take them, bare or protected, and the words for a
// file of another kind than the one asked for.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "protected_file.h"
#include "secret_input.h"
#include "support/test_containers.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using issuer::SecretKind;
using issuer::SecretStatus;

Bytes ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

Bytes Protect(SecretKind kind, const Bytes& bare) {
  Bytes file;
  std::string error;
  EXPECT_TRUE(issuer::ProtectSecret(kind, bare.data(), bare.size(),
                                    reinterpret_cast<const std::uint8_t*>("passphrase"), 10,
                                    {1, 8, 1}, &file, &error))
      << error;
  return file;
}

class SecretInput : public ::testing::Test {
 protected:
  void SetUp() override {
    pass_ = (std::filesystem::temp_directory_path() /
             ("cfcrypt-secret-input-" +
              std::to_string(::testing::UnitTest::GetInstance()->random_seed())))
                .string();
    std::ofstream(pass_) << "passphrase\n";
    wrong_ = pass_ + "-wrong";
    std::ofstream(wrong_) << "passphrase!\n";
  }
  void TearDown() override {
    std::filesystem::remove(pass_);
    std::filesystem::remove(wrong_);
  }
  std::string pass_;
  std::string wrong_;
};

TEST_F(SecretInput, TakesBothFormsAndNamesOtherKinds) {
  const Bytes container = ReadFile(CF_DEVKEYS_DIR "/dev.key");
  const Bytes seal = ReadFile(CF_DEVKEYS_DIR "/seal-secret.txt");
  const Bytes private_key = ReadFile(CF_DEVKEYS_DIR "/dev-private.txt");
  const Bytes record = cftest::DevSigner().public_record;
  const Bytes protected_container = Protect(SecretKind::kContainer, container);
  const Bytes protected_seal = Protect(SecretKind::kSealSecret, seal);
  Bytes damaged = protected_container;
  damaged[500] ^= 0x10;
  struct Case {
    const char* what;
    const Bytes* file;
    SecretKind want;
    const std::string* passphrase_file;
    SecretStatus status;
    const Bytes* bare;  // what opens, for kOpened
    const char* words;  // the refusal, otherwise
  };
  const Case cases[] = {
      {"bare container", &container, SecretKind::kContainer, nullptr, SecretStatus::kOpened,
       &container, ""},
      {"protected container", &protected_container, SecretKind::kContainer, &pass_,
       SecretStatus::kOpened, &container, ""},
      {"bare seal", &seal, SecretKind::kSealSecret, nullptr, SecretStatus::kOpened, &seal, ""},
      {"protected seal", &protected_seal, SecretKind::kSealSecret, &pass_, SecretStatus::kOpened,
       &seal, ""},
      {"bare private key file", &private_key, SecretKind::kPrivateKey, nullptr,
       SecretStatus::kOpened, &private_key, ""},
      {"wrong passphrase", &protected_container, SecretKind::kContainer, &wrong_,
       SecretStatus::kRefused, nullptr, "wrong passphrase, or the file is damaged"},
      {"damaged", &damaged, SecretKind::kContainer, &pass_, SecretStatus::kRefused, nullptr,
       "wrong passphrase, or the file is damaged"},
      {"container as seal", &container, SecretKind::kSealSecret, nullptr, SecretStatus::kRefused,
       nullptr, "is a private key container, not a seal secret"},
      {"seal as container", &seal, SecretKind::kContainer, nullptr, SecretStatus::kRefused, nullptr,
       "is a seal secret, not a private key container"},
      {"private key file as seal", &private_key, SecretKind::kSealSecret, nullptr,
       SecretStatus::kRefused, nullptr, "is a private key file, not a seal secret"},
      {"protected seal as container", &protected_seal, SecretKind::kContainer, &pass_,
       SecretStatus::kRefused, nullptr, "is a protected seal secret, not a private key container"},
      {"protected container as private key file", &protected_container, SecretKind::kPrivateKey,
       &pass_, SecretStatus::kRefused, nullptr,
       "is a protected private key container, not a private key file"},
      {"public record as container", &record, SecretKind::kContainer, nullptr,
       SecretStatus::kRefused, nullptr, "is a public key record, not a private key container"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    common::PassphraseOptions options;
    if (c.passphrase_file != nullptr) options.file = *c.passphrase_file;
    options.stdin_is_input = true;  // never asks on a terminal
    issuer::OpenedSecret opened;
    std::string error;
    EXPECT_EQ(
        issuer::OpenSecret(c.file->data(), c.file->size(), c.want, options, "F", &opened, &error),
        c.status)
        << error;
    if (c.status == SecretStatus::kOpened) {
      EXPECT_EQ(Bytes(opened.bare.data(), opened.bare.data() + opened.bare.size()), *c.bare);
      EXPECT_EQ(opened.was_protected, c.passphrase_file != nullptr);
    } else {
      EXPECT_EQ(error, c.words);
      EXPECT_TRUE(opened.bare.empty());
    }
  }
}

// A protected file needs a passphrase, and only a protected one: without a
// passphrase file and without a terminal to ask on, it is a usage error.
TEST_F(SecretInput, ProtectedWithoutPassphraseIsUsage) {
  const Bytes container = ReadFile(CF_DEVKEYS_DIR "/dev.key");
  const Bytes protected_container = Protect(SecretKind::kContainer, container);
  common::PassphraseOptions options;
  options.stdin_is_input = true;
  issuer::OpenedSecret opened;
  std::string error;
  EXPECT_EQ(issuer::OpenSecret(protected_container.data(), protected_container.size(),
                               SecretKind::kContainer, options, "F", &opened, &error),
            SecretStatus::kNoPassphrase);
  EXPECT_NE(error.find("needs a passphrase: give --passphrase-file FILE"), std::string::npos);
  EXPECT_EQ(issuer::OpenSecret(container.data(), container.size(), SecretKind::kContainer, options,
                               "F", &opened, &error),
            SecretStatus::kOpened);
  options.file = "/nonexistent/cfcrypt-passphrase";
  EXPECT_EQ(issuer::OpenSecret(protected_container.data(), protected_container.size(),
                               SecretKind::kContainer, options, "F", &opened, &error),
            SecretStatus::kNoPassphrase);
  EXPECT_EQ(
      error.rfind("needs a passphrase, and the passphrase file /nonexistent/cfcrypt-passphrase "
                  "cannot be opened: ",
                  0),
      0u)
      << error;
}

}  // namespace
