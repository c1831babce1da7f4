// The pool of system randomness behind every key load: what it hands out,
// how often it reads the system, failures, threads and fork().
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <set>
#include <thread>
#include <vector>

#include "keys/fresh_random.h"

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

using Bytes = std::vector<std::uint8_t>;

// A source whose stream is known, counted across calls: bytes 8w to 8w + 7
// are the 64-bit word w times an odd constant (a bijection), so every
// 64-byte slice is distinct and tells where it came from.
std::atomic<std::uint64_t> g_given{0};
std::atomic<int> g_calls{0};
std::atomic<bool> g_fail{false};

std::uint8_t StreamByte(std::uint64_t i) {
  return static_cast<std::uint8_t>(((i / 8) * 0x9E3779B97F4A7C15u) >> (8 * (i % 8)));
}

bool CountingSource(void* buffer, std::size_t n) noexcept {
  g_calls.fetch_add(1);
  if (g_fail.load()) {
    std::memset(buffer, 0xEE, n);  // a failed read leaves anything behind
    return false;
  }
  const std::uint64_t start = g_given.fetch_add(n);
  auto* p = static_cast<std::uint8_t*>(buffer);
  for (std::size_t i = 0; i < n; ++i) p[i] = StreamByte(start + i);
  return true;
}

Bytes StreamSlice(std::uint64_t at) {
  Bytes b(cf::kFreshBytes);
  for (std::size_t i = 0; i < b.size(); ++i) b[i] = StreamByte(at + i);
  return b;
}

Bytes Take() {
  Bytes b(cf::kFreshBytes);
  EXPECT_TRUE(cf::TakeFreshRandom(b.data()));
  return b;
}

class FreshPool : public ::testing::Test {
 protected:
  void SetUp() override {
    g_given = 0;
    g_calls = 0;
    g_fail = false;
    cf::SetFreshPoolSource(CountingSource);
  }
  void TearDown() override { cf::SetFreshPoolSource(nullptr); }
};

constexpr std::size_t kPerBlock = cf::kFreshPoolBytes / cf::kFreshBytes;

TEST_F(FreshPool, HandsOutTheStreamInOrderOneReadPerBlock) {
  // Two blocks and a bit: each take is the next slice of what the source gave,
  // and the source is asked once per block, for a whole block.
  for (std::size_t i = 0; i < 2 * kPerBlock + 3; ++i) {
    ASSERT_EQ(Take(), StreamSlice(i * cf::kFreshBytes)) << "take " << i;
    EXPECT_EQ(g_calls.load(), static_cast<int>(i / kPerBlock + 1)) << "take " << i;
  }
}

TEST_F(FreshPool, FailedReadRefusesAndLeavesThePoolEmpty) {
  g_fail = true;
  Bytes out(cf::kFreshBytes, 0x11);
  EXPECT_FALSE(cf::TakeFreshRandom(out.data()));
  EXPECT_EQ(out, Bytes(cf::kFreshBytes, 0)) << "nothing of a failed read is handed out";
  EXPECT_FALSE(cf::TakeFreshRandom(out.data())) << "an empty pool reads again";
  EXPECT_EQ(g_calls.load(), 2);
  g_fail = false;
  EXPECT_EQ(Take(), StreamSlice(0)) << "the pool recovers with the next good read";
}

TEST_F(FreshPool, ChangingTheSourceDropsWhatIsLeft) {
  Take();
  cf::SetFreshPoolSource(CountingSource);
  EXPECT_EQ(Take(), StreamSlice(cf::kFreshPoolBytes)) << "a fresh block, not the old one's rest";
}

TEST_F(FreshPool, ThreadsNeverShareASlice) {
  // Every slice of the stream is handed out once: four threads take 150 each
  // (more than nine blocks), and the set of what they got is the stream's
  // first 600 slices.
  constexpr int kThreads = 4;
  constexpr int kTakes = 150;
  std::vector<std::vector<Bytes>> got(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&got, t] {
      for (int i = 0; i < kTakes; ++i) {
        Bytes b(cf::kFreshBytes);
        if (!cf::TakeFreshRandom(b.data())) return;
        got[static_cast<std::size_t>(t)].push_back(b);
      }
    });
  }
  for (std::thread& th : threads) th.join();
  std::set<Bytes> all;
  for (const auto& list : got) {
    EXPECT_EQ(list.size(), static_cast<std::size_t>(kTakes));
    all.insert(list.begin(), list.end());
  }
  std::set<Bytes> expected;
  for (std::size_t i = 0; i < kThreads * kTakes; ++i)
    expected.insert(StreamSlice(i * cf::kFreshBytes));
  EXPECT_EQ(all, expected);
}

#ifndef _WIN32
TEST_F(FreshPool, AChildOfForkReadsItsOwnBlock) {
  // The parent has a block with slices left. The child must not hand out
  // those slices: it reads a block of its own (its copy of the source goes on
  // from where the parent's stood, so its first slice is that block's
  // first), while the parent goes on with its block.
  Take();
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    Bytes b(cf::kFreshBytes);
    const bool ok = cf::TakeFreshRandom(b.data());
    const std::uint8_t calls = static_cast<std::uint8_t>(g_calls.load());
    ssize_t w = ::write(pipe_fds[1], &calls, 1);
    if (ok) w += ::write(pipe_fds[1], b.data(), b.size());
    ::_exit(w == 1 + static_cast<ssize_t>(b.size()) ? 0 : 1);
  }
  ::close(pipe_fds[1]);
  std::uint8_t calls = 0;
  Bytes from_child(cf::kFreshBytes);
  ASSERT_EQ(::read(pipe_fds[0], &calls, 1), 1);
  ASSERT_EQ(::read(pipe_fds[0], from_child.data(), from_child.size()),
            static_cast<ssize_t>(from_child.size()));
  ::close(pipe_fds[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(calls, 2) << "the child read a block of its own";
  EXPECT_EQ(from_child, StreamSlice(cf::kFreshPoolBytes));
  EXPECT_EQ(Take(), StreamSlice(cf::kFreshBytes)) << "the parent's block goes on";
  EXPECT_EQ(g_calls.load(), 1);
}
#endif

}  // namespace
