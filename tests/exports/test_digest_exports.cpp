// CF_HB and CF_PTOP1 as a host calls them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#endif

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

// The output buffer over the input, in every overlap a host can make: each
// call must give the digest of the input as it was before the call.
TEST(DigestExports, OutputOverTheInput) {
  struct Case {
    const char* why;
    std::size_t text_at;  // where the input starts in the buffer
    std::size_t out_at;   // where the output starts
    std::size_t length;   // input characters
  };
  const Case cases[] = {
      {"output is the input", 0, 0, 40},
      {"output one byte before the input", 1, 0, 40},
      {"output inside the input", 0, 10, 40},
      {"output at the input's end", 0, 40, 40},
      {"a short input at the output", 0, 0, 3},
      {"an input longer than the output", 0, 0, 300},
      {"output inside a long input", 0, 100, 300},
      {"an empty text at the output: the default text", 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    std::string original(c.length, 'k');
    for (std::size_t i = 0; i < c.length; ++i) original[i] = static_cast<char>('A' + i * 7 % 26);
    std::vector<char> buf(c.text_at + c.length + c.out_at + 2 * CF_DIGEST_TEXT_SIZE, '#');
    auto place = [&] { std::memcpy(buf.data() + c.text_at, original.c_str(), c.length + 1); };
    place();
    ASSERT_EQ(CF_PTOP1(buf.data() + c.text_at, buf.data() + c.out_at), 1);
    EXPECT_EQ(std::string(buf.data() + c.out_at), Ptop1(original.c_str())) << "CF_PTOP1";
    if (c.length == 0) continue;
    place();
    ASSERT_EQ(CF_HB(buf.data() + c.text_at, static_cast<unsigned>(c.length), buf.data() + c.out_at),
              1);
    EXPECT_EQ(std::string(buf.data() + c.out_at),
              Hb(original.data(), static_cast<unsigned>(c.length)))
        << "CF_HB";
  }
}

#if defined(_WIN32)
// Only the Windows build catches an access fault on a caller's pointer.
// A fault while the text is read leaves the empty output; one while the
// output is written leaves the pieces written so far, and is not emptied
// after the fact; a fault on both pointers is caught as well.
TEST(DigestExports, CaughtFaultsAndTheOutput) {
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  const std::size_t page = info.dwPageSize;
  auto* block =
      static_cast<char*>(VirtualAlloc(nullptr, 2 * page, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
  ASSERT_NE(block, nullptr);
  DWORD old = 0;
  ASSERT_TRUE(VirtualProtect(block + page, page, PAGE_NOACCESS, &old));
  const char* const bad = block + page;

  char out[CF_DIGEST_TEXT_SIZE];
  std::memset(out, '#', sizeof out);
  EXPECT_EQ(CF_PTOP1(bad, out), 0);
  EXPECT_EQ(out[0], '\0') << "a fault reading the text leaves the empty output";
  EXPECT_EQ(CF_PTOP1(bad, block + page), 0) << "both pointers fault";

  // Seven bytes of room before the page ends: the digits written up to the
  // fault stay (the output is not emptied afterwards).
  char* const tail = block + page - 7;
  EXPECT_EQ(CF_PTOP1("abc", tail), 0);
  EXPECT_EQ(std::string(tail, 7), kAbc.substr(0, 7)) << "the pieces written so far";
  std::memset(tail, '#', 7);
  EXPECT_EQ(CF_HB("abc", 3, tail), 0);
  EXPECT_EQ(std::string(tail, 7), kAbc.substr(0, 7));
  EXPECT_EQ(Ptop1("abc"), kAbc) << "the next call works";
  VirtualFree(block, 0, MEM_RELEASE);
}
#endif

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
