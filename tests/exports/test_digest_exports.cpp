// CF_HB and CF_PTOP1 as a host calls them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "cfcrypt.h"
#include "support/vectors.h"

namespace {

// SHA-0 of "abc" (FIPS 180), as the exports render it.
const std::string kAbc = cftest::VectorText("sha0.txt", "message", "abc", "digest");

std::string Hb(const void* data, unsigned count) {
  char out[CF_DIGEST_TEXT_SIZE];
  std::memset(out, '#', sizeof out);
  if (CF_HB(data, count, out) != 1) return "refused";
  return out;
}

std::string Ptop1(const char* text) {
  char out[CF_DIGEST_TEXT_SIZE];
  std::memset(out, '#', sizeof out);
  if (CF_PTOP1(text, out) != 1) return "refused";
  return out;
}

TEST(DigestExports, AbcThroughBothExports) {
  EXPECT_EQ(Hb("abc", 3), kAbc);
  EXPECT_EQ(Ptop1("abc"), kAbc);
}

TEST(DigestExports, MissingTextSelectsTheDefaultText) {
  const std::string def = Ptop1("]~-~[");
  EXPECT_EQ(Ptop1(nullptr), def);
  EXPECT_EQ(Ptop1(""), def);
  EXPECT_EQ(Hb("]~-~[", 5), def);
}

TEST(DigestExports, OutputIsSixtyFourDigitsEndingInTwentyFourZeros) {
  for (const char* text : {"a", "abc", "The quick brown fox", "]~-~["}) {
    char out[CF_DIGEST_TEXT_SIZE + 8];
    std::memset(out, '#', sizeof out);
    ASSERT_EQ(CF_PTOP1(text, out), 1);
    EXPECT_EQ(std::strlen(out), 64u);
    EXPECT_EQ(out[65], '#') << "nothing is written past the NUL";
    EXPECT_EQ(std::string(out + 40), std::string(24, '0'));
    EXPECT_EQ(std::strspn(out, "0123456789ABCDEF"), 64u);
  }
}

TEST(DigestExports, TextsOfAnyLengthAreDigestedWhole) {
  // Around the 255-character working size of older hosts, and well past it:
  // CF_PTOP1 must agree with CF_HB over the same characters, and no two
  // lengths may collide (a cut text would).
  std::vector<std::string> seen;
  for (std::size_t n : {1u, 254u, 255u, 256u, 257u, 1000u, 0x7001u}) {
    std::string text(n, 'q');
    text[n - 1] = 'z';
    const std::string via_text = Ptop1(text.c_str());
    EXPECT_EQ(via_text, Hb(text.data(), static_cast<unsigned>(n))) << n;
    for (const auto& s : seen) EXPECT_NE(s, via_text) << n;
    seen.push_back(via_text);
  }
}

TEST(DigestExports, RefusalsLeaveTheOutput) {
  char out[CF_DIGEST_TEXT_SIZE];
  struct Case {
    const char* name;
    const void* data;
    unsigned count;
  } cases[] = {
      {"count 0", "abc", 0},
      {"null data", nullptr, 3},
      {"count 2^31", "abc", 0x80000000u},
      {"count 2^32-1", "abc", 0xFFFFFFFFu},
  };
  for (const Case& c : cases) {
    std::memset(out, '#', sizeof out);
    EXPECT_EQ(CF_HB(c.data, c.count, out), 0) << c.name;
    EXPECT_EQ(out[0], '#') << c.name;
  }
  EXPECT_EQ(CF_HB("abc", 3, nullptr), 0);
  EXPECT_EQ(CF_PTOP1("abc", nullptr), 0);
  EXPECT_EQ(CF_PTOP1(nullptr, nullptr), 0);
}

TEST(DigestExports, ManyThreadsAtOnce) {
  constexpr int kThreads = 8;
  std::vector<std::thread> threads;
  std::vector<int> wrong(kThreads, 0);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &wrong] {
      for (int i = 0; i < 200; ++i) {
        if (Hb("abc", 3) != kAbc || Ptop1("abc") != kAbc) ++wrong[static_cast<std::size_t>(t)];
      }
    });
  }
  for (auto& th : threads) th.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(wrong[static_cast<std::size_t>(t)], 0);
}

}  // namespace
