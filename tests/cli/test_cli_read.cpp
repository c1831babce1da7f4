// The command line's whole-file reader, which reads key containers (secret:
// whoever holds one can sign) through a 64 KiB buffer on its stack.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "core.h"
#include "files/files.h"
#include "output/diagnostics.h"
#include "support/stack_probe.h"

namespace {

// More than the reader's 64 KiB buffer.
using Probe = cftest::StackProbe<96 * 1024>;

__attribute__((noinline)) bool Read(const std::string& path, std::vector<std::uint8_t>* out) {
  return cli::ReadWholeFile(path, "key", out);
}

// A key container read for signing is wiped by the command once it is
// loaded; the reader's own buffer must not keep a copy of it.
TEST(ReadWholeFile, LeavesNoCopyOfTheFileOnTheStack) {
  std::vector<std::uint8_t> secret(313);
  for (std::size_t i = 0; i < secret.size(); ++i) {
    secret[i] = static_cast<std::uint8_t>(167 * i + 59);
  }
  const std::string path = ::testing::TempDir() + "cli_read_secret.key";
  std::FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(std::fwrite(secret.data(), 1, secret.size(), f), secret.size());
  ASSERT_EQ(std::fclose(f), 0);

  // A first read, the same way, binds the runtime's functions: the dynamic
  // linker's resolver saves the vector registers, which hold the last bytes
  // copied, on the stack. That is not the reader's doing.
  std::vector<std::uint8_t> first;
  ASSERT_TRUE(Read(path, &first));
  std::vector<std::uint8_t> read;
  Probe::Clear();
  const bool ok = Read(path, &read);
  Probe::Snapshot();
  std::remove(path.c_str());
  ASSERT_TRUE(ok);
  EXPECT_EQ(read, secret);
  EXPECT_LT(Probe::LongestRun(secret.data(), secret.size()), 16u) << "16 bytes of it left behind";
}

}  // namespace
