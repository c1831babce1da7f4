// The four exports called from 16 threads at once with a mix of inputs that
// succeed and inputs that are refused: every result must be the one the same
// call gives on a single thread. Signatures differ from call to call by
// design, so each one is checked by verifying it (CF_CFS on the text with the
// signature appended) rather than by its bytes. The work is bounded: a fixed
// number of rounds over a fixed table.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "cfcrypt.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

constexpr int kThreads = 16;
constexpr int kRounds = 10;

Bytes ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteAll(const fs::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

enum class Call { kHb, kPtop1, kPtop, kCfs };

struct Case {
  Call call;
  const void* data = nullptr;  // CF_HB's block, CF_PTOP's container
  unsigned count = 0;          // CF_HB's count
  const char* text = nullptr;  // CF_PTOP1's and CF_PTOP's text, CF_CFS's path
};

// What a call gave: its return value, the digest text, and for CF_PTOP
// whether the signature verified.
struct Outcome {
  int result = -1;
  std::string digest;
  bool verified = false;
  bool operator==(const Outcome& o) const {
    return result == o.result && digest == o.digest && verified == o.verified;
  }
};

class StressTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device rd;
    dir_ = fs::temp_directory_path() / ("cfcrypt-stress-" + std::to_string(rd()));
    fs::create_directories(dir_);
    dir_text_ = dir_.string();
    dev_ = ReadAll(CF_DEVKEYS_DIR "/dev.key");
    ASSERT_EQ(dev_.size(), 313u);
    damaged_ = dev_;
    damaged_[30] ^= 0x01;  // inside the sealed issuer block
    zeros_.assign(313, 0);
    long_text_.assign(20000, 'x');
    for (std::size_t i = 0; i < long_text_.size(); i += 61) long_text_[i] = '\n';
    block_.resize(100000);
    std::mt19937 rng(7);
    for (auto& b : block_) b = static_cast<std::uint8_t>(rng());

    // A file the built-in key signed, the same with one content byte
    // changed, an empty file and a missing one.
    char sig[CF_SIGNATURE_TEXT_SIZE];
    char* out = sig;
    ASSERT_EQ(CF_PTOP(dev_.data(), "Signed note for the stress test.\n", &out), 1);
    Bytes good = Text("Signed note for the stress test.\n");
    good.insert(good.end(), {0x0D, 0x0A, 0x3B, 0x20});
    good.insert(good.end(), sig, sig + std::strlen(sig));
    Bytes bad = good;
    bad[3] ^= 0x20;
    good_ = (dir_ / "good.txt").string();
    bad_ = (dir_ / "bad.txt").string();
    empty_ = (dir_ / "empty.txt").string();
    missing_ = (dir_ / "missing.txt").string();
    WriteAll(good_, good);
    WriteAll(bad_, bad);
    WriteAll(empty_, {});
    ASSERT_EQ(CF_CFS(good_.c_str()), 1);

    cases_ = {
        {Call::kHb, block_.data(), 1, nullptr},
        {Call::kHb, block_.data(), 64, nullptr},
        {Call::kHb, block_.data(), static_cast<unsigned>(block_.size()), nullptr},
        {Call::kHb, block_.data(), 0, nullptr},
        {Call::kHb, nullptr, 5, nullptr},
        {Call::kPtop1, nullptr, 0, "abc"},
        {Call::kPtop1, nullptr, 0, ""},
        {Call::kPtop1, nullptr, 0, nullptr},
        {Call::kPtop1, nullptr, 0, long_text_.c_str()},
        {Call::kPtop, dev_.data(), 0, "Hello, world"},
        {Call::kPtop, dev_.data(), 0, nullptr},
        {Call::kPtop, dev_.data(), 0, long_text_.c_str()},
        {Call::kPtop, damaged_.data(), 0, "Hello, world"},
        {Call::kPtop, zeros_.data(), 0, "Hello, world"},
        {Call::kPtop, nullptr, 0, "Hello, world"},
        {Call::kCfs, nullptr, 0, good_.c_str()},
        {Call::kCfs, nullptr, 0, bad_.c_str()},
        {Call::kCfs, nullptr, 0, empty_.c_str()},
        {Call::kCfs, nullptr, 0, missing_.c_str()},
        {Call::kCfs, nullptr, 0, dir_text_.c_str()},
        {Call::kCfs, nullptr, 0, nullptr},
    };
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  static Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

  // Runs one case; scratch is a file of the calling thread's own.
  Outcome Run(const Case& c, const fs::path& scratch) const {
    Outcome o;
    char digest[CF_DIGEST_TEXT_SIZE] = {};
    switch (c.call) {
      case Call::kHb:
        o.result = CF_HB(c.data, c.count, digest);
        o.digest = digest;
        break;
      case Call::kPtop1:
        o.result = CF_PTOP1(c.text, digest);
        o.digest = digest;
        break;
      case Call::kPtop: {
        char sig[CF_SIGNATURE_TEXT_SIZE] = {};
        char* out = sig;
        o.result = CF_PTOP(c.data, c.text, &out);
        if (o.result == 1) {
          const std::string content = c.text != nullptr && *c.text != 0 ? c.text : "]~-~[";
          Bytes data = Text(content);
          data.insert(data.end(), {0x0D, 0x0A, 0x3B, 0x20});
          data.insert(data.end(), sig, sig + std::strlen(sig));
          WriteAll(scratch, data);
          o.verified = CF_CFS(scratch.string().c_str()) == 1;
        }
        break;
      }
      case Call::kCfs:
        o.result = CF_CFS(c.text);
        break;
    }
    return o;
  }

  fs::path dir_;
  Bytes dev_, damaged_, zeros_, block_;
  std::string dir_text_, long_text_, good_, bad_, empty_, missing_;
  std::vector<Case> cases_;
};

TEST_F(StressTest, SixteenThreadsGiveTheSingleThreadedResults) {
  std::vector<Outcome> expected;
  for (const Case& c : cases_) expected.push_back(Run(c, dir_ / "single.txt"));
  // The table mixes both kinds of result for every export.
  EXPECT_TRUE(expected[9].result == 1 && expected[9].verified);
  EXPECT_EQ(expected[12].result, 0);
  EXPECT_EQ(expected[15].result, 1);
  EXPECT_EQ(expected[16].result, 0);
  EXPECT_EQ(expected[3].result, 0);

  std::atomic<int> mismatches{0};
  std::atomic<int> calls{0};
  std::vector<std::string> first_problem(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      const fs::path scratch = dir_ / ("thread-" + std::to_string(t) + ".txt");
      std::vector<std::size_t> order(cases_.size());
      for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
      std::mt19937 rng(static_cast<unsigned>(t) + 1);
      for (int round = 0; round < kRounds; ++round) {
        std::shuffle(order.begin(), order.end(), rng);
        for (std::size_t i : order) {
          const Outcome got = Run(cases_[i], scratch);
          calls.fetch_add(1);
          if (!(got == expected[i])) {
            if (mismatches.fetch_add(1) == 0 || first_problem[t].empty()) {
              first_problem[t] = "case " + std::to_string(i) + ": result " +
                                 std::to_string(got.result) + " digest " + got.digest +
                                 " verified " + std::to_string(got.verified);
            }
          }
        }
      }
    });
  }
  for (std::thread& th : threads) th.join();
  EXPECT_EQ(calls.load(), kThreads * kRounds * static_cast<int>(cases_.size()));
  EXPECT_EQ(mismatches.load(), 0);
  for (int t = 0; t < kThreads; ++t)
    EXPECT_TRUE(first_problem[t].empty()) << "thread " << t << ": " << first_problem[t];
}

}  // namespace
