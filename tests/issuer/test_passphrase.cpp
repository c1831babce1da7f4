// Passphrase files and the locked memory that holds secrets.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "common/passphrase.h"
#include "common/secret_memory.h"

namespace {

namespace fs = std::filesystem;

class PassphraseFile : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ =
        fs::temp_directory_path() /
        ("cfcrypt-passphrase-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
         "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string Write(const std::string& bytes) {
    const std::string path = (dir_ / "pass").string();
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  fs::path dir_;
};

std::string AsText(const common::SecretBytes& b) {
  return std::string(reinterpret_cast<const char*>(b.data()), b.size());
}

TEST_F(PassphraseFile, FirstLineWithoutItsEnd) {
  const std::string long_line(common::kMaxPassphrase, 'a');
  struct Case {
    std::string file;
    std::string passphrase;  // empty: refused with the words below
    std::string words;
  };
  const Case cases[] = {
      {"pw\n", "pw", ""},
      {"pw\r\n", "pw", ""},
      {"pw", "pw", ""},
      {"pw\nsecond line\n", "pw", ""},
      {" spaced pw \t\n", " spaced pw \t", ""},
      {"gr\xC3\xBC\xC3\x9F dich\n", "gr\xC3\xBC\xC3\x9F dich", ""},  // UTF-8 as it is
      {"a\rb\n", "a\rb", ""},
      {long_line + "\n", long_line, ""},
      {"\n", "", "its first line is empty"},
      {"\r\nsecond\n", "", "its first line is empty"},
      {"", "", "its first line is empty"},
      {long_line + "a", "", "its first line is longer than 1024 bytes"},
      {long_line + "a\nb\n", "", "its first line is longer than 1024 bytes"},
  };
  for (const Case& c : cases) {
    common::SecretBytes out;
    std::string error;
    const bool ok = common::ReadPassphraseFile(Write(c.file), &out, &error);
    if (c.passphrase.empty()) {
      EXPECT_FALSE(ok) << c.file.substr(0, 20);
      EXPECT_EQ(error, c.words);
      EXPECT_TRUE(out.empty());
    } else {
      ASSERT_TRUE(ok) << error;
      EXPECT_EQ(AsText(out), c.passphrase);
    }
  }
}

TEST_F(PassphraseFile, OnlyFilesAndPipesAreRead) {
  common::SecretBytes out;
  std::string error;
  EXPECT_FALSE(common::ReadPassphraseFile(dir_.string(), &out, &error));
  EXPECT_EQ(error, "is a folder");
  EXPECT_FALSE(common::ReadPassphraseFile((dir_ / "none").string(), &out, &error));
  EXPECT_EQ(error.rfind("cannot be opened: ", 0), 0u) << error;
#ifndef _WIN32
  // A pipe, as bash's <(echo ...) hands one over: read up to its first line.
  const std::string fifo = (dir_ / "fifo").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::thread writer([&fifo] {
    std::FILE* f = std::fopen(fifo.c_str(), "w");
    std::fputs("piped pw\n", f);
    std::fputs("more\n", f);
    std::fclose(f);
  });
  const bool ok = common::ReadPassphraseFile(fifo, &out, &error);
  writer.join();
  ASSERT_TRUE(ok) << error;
  EXPECT_EQ(AsText(out), "piped pw");
#endif
}

TEST(SecretBytes, HoldsWhatFitsAndWipesWhatGoes) {
  common::SecretBytes b(8);
  ASSERT_EQ(b.capacity(), 8u);
  EXPECT_TRUE(b.Append("12345", 5));
  EXPECT_FALSE(b.Append("6789", 4));  // nothing added when it does not fit
  EXPECT_EQ(b.size(), 5u);
  b.Resize(2);
  EXPECT_EQ(std::memcmp(b.data(), "12\0\0\0", 5), 0);
  common::SecretBytes moved = std::move(b);
  EXPECT_EQ(b.data(), nullptr);
  EXPECT_EQ(moved.size(), 2u);
  moved.Clear();
  EXPECT_TRUE(moved.empty());
  EXPECT_EQ(std::memcmp(moved.data(), "\0\0\0\0\0\0\0\0", 8), 0);
}

#ifdef __linux__
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
constexpr bool kAddressSanitizer = __has_feature(address_sanitizer);
#else
constexpr bool kAddressSanitizer = false;
#endif

// The buffer's pages are marked to stay out of core dumps and, where the
// memory lock limit lets them, locked: the kernel's own account of them.
TEST(SecretBytes, PagesAreLeftOutOfDumpsAndLocked) {
  common::SecretBytes b(100);
  ASSERT_NE(b.data(), nullptr);
  // The mapping that holds the buffer (the kernel may have merged it with a
  // neighbour of the same flags), and its flags.
  std::ifstream smaps("/proc/self/smaps");
  const auto at = reinterpret_cast<std::uintptr_t>(b.data());
  std::string line;
  bool in_mapping = false;
  std::string flags;
  while (std::getline(smaps, line)) {
    unsigned long from = 0;
    unsigned long to = 0;
    char dash = 0;
    if (std::sscanf(line.c_str(), "%lx%c%lx", &from, &dash, &to) == 3 && dash == '-')
      in_mapping = from <= at && at < to;
    if (in_mapping && line.rfind("VmFlags:", 0) == 0) {
      flags = line + " ";
      break;
    }
  }
  ASSERT_FALSE(flags.empty()) << "no mapping holds " << b.data();
  EXPECT_NE(flags.find(" dd "), std::string::npos) << flags;
  // AddressSanitizer takes mlock over and does nothing with it.
  if (b.locked() && !kAddressSanitizer) {
    EXPECT_NE(flags.find(" lo "), std::string::npos) << flags;
  }
}
#endif

}  // namespace
