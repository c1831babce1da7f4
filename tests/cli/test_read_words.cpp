// verify's words for a file the library could not read to its end: a file
// that is smaller now than when it was looked at shrank while it was read,
// as every other command says; anything else keeps the status's own words.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "core.h"
#include "output/verify_words.h"

namespace {

TEST(ReadFailureWords, ShrankOnlyWhenTheFileIsSmallerNow) {
  const std::string path = ::testing::TempDir() + "read_words.txt";
  std::FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(std::fwrite("0123456789", 1, 10, f), 10u);
  ASSERT_EQ(std::fclose(f), 0);
  const std::string unreadable = cli::VerifyStatusWords(cf::kErrAccess);
  struct Case {
    std::uint64_t size_before;
    cf::Status status;
    std::string words;
  } cases[] = {
      {11, cf::kErrAccess, "shrank while it was read"},
      {1000, cf::kErrAccess, "shrank while it was read"},
      {10, cf::kErrAccess, unreadable},
      {9, cf::kErrAccess, unreadable},
      {11, cf::kErrNotFound, cli::VerifyStatusWords(cf::kErrNotFound)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(cli::ReadFailureWords(path, c.size_before, c.status), c.words) << c.size_before;
  }
  std::remove(path.c_str());
  EXPECT_EQ(cli::ReadFailureWords(path, 11, cf::kErrAccess), unreadable) << "gone, not shrunk";
}

}  // namespace
