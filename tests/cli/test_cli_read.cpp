// The command line's whole-file reader, which reads key containers (secret:
// whoever holds one can sign) through a 64 KiB buffer on its stack.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "cli.h"
#include "core.h"

namespace {

// The stack below a caller, as the last call there left it. The helpers are
// never inlined, so each one's frame starts where the reader's did.
constexpr std::size_t kStackProbe = 96 * 1024;  // more than the reader's buffer
unsigned char g_stack_snapshot[kStackProbe];

__attribute__((noinline)) void ClearStackBelow() {
  unsigned char area[kStackProbe];
  cf::SecureWipe(area, sizeof area);  // stores the compiler may not drop
}

// Reads its own frame before writing it: the bytes there are whatever the
// last call at this depth left, which is the point.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
__attribute__((noinline)) void SnapshotStackBelow() {
  volatile unsigned char area[kStackProbe];
  for (std::size_t i = 0; i < kStackProbe; ++i) g_stack_snapshot[i] = area[i];
}
#pragma GCC diagnostic pop

__attribute__((noinline)) bool Read(const std::string& path, std::vector<std::uint8_t>* out) {
  return cli::ReadWholeFile(path, "key", out);
}

// Whether 16 consecutive bytes of pattern occur in the snapshot.
bool SnapshotHolds(const std::vector<std::uint8_t>& pattern) {
  constexpr std::size_t kRun = 16;
  for (std::size_t from = 0; from + kRun <= pattern.size(); from += kRun) {
    for (std::size_t at = 0; at + kRun <= kStackProbe; ++at) {
      bool same = true;
      for (std::size_t i = 0; i < kRun && same; ++i) {
        same = g_stack_snapshot[at + i] == pattern[from + i];
      }
      if (same) return true;
    }
  }
  return false;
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
  ClearStackBelow();
  const bool ok = Read(path, &read);
  SnapshotStackBelow();
  std::remove(path.c_str());
  ASSERT_TRUE(ok);
  EXPECT_EQ(read, secret);
  EXPECT_FALSE(SnapshotHolds(secret));
}

}  // namespace
