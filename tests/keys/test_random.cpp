// Tests of the minimal standard generator, the block generator and the pool.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "keys/random.h"
#include "platform/platform.h"
#include "support/hex.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
constexpr std::uint64_t kM = 0x7FFFFFFF;  // 2^31 - 1

// ---- Minimal standard step ------------------------------------------------------

TEST(RandomStep, CheckValues) {
  const struct {
    std::uint32_t seed, next;
    const char* why;
  } cases[] = {
      {1, 16807, "first value from seed 1 (Park and Miller)"},
      {16807, 282475249, "second value from seed 1 (Park and Miller)"},
      {0, 0, "fixed point"},
      {0x7FFFFFFF, 0x7FFFFFFF, "2^31 - 1 is 0 modulo itself and must stay put"},
      {0x80000000, 16807, "2^31 = 1 modulo 2^31 - 1: a reseed can give it"},
      {0xFFFFFFFF, 16807, "2^32 - 1 = 1 modulo 2^31 - 1: both folds fire"},
      {0x7FFFFFFE, 2147466840, "-1: 16807 * -1 = 2^31 - 1 - 16807"},
  };
  for (const auto& c : cases) EXPECT_EQ(cf::RandomStep(c.seed), c.next) << c.why;
}

TEST(RandomStep, TenThousandStepsFromOne) {
  // The published check value of the minimal standard generator.
  std::uint32_t s = 1;
  for (int i = 0; i < 10000; ++i) s = cf::RandomStep(s);
  EXPECT_EQ(s, 1043618065u);
}

TEST(RandomStep, AgreesWith64BitProduct) {
  // Over any 32-bit seed the split computation is congruent to 16807 * seed
  // and stays within 31 bits.
  std::mt19937 rng(7);
  std::vector<std::uint32_t> seeds = {0x0000FFFF, 0x00010000, 0x7FFF0000, 0x8000FFFF, 0xFFFF0000,
                                      0x0001FFFF, 0xC0000000, 0x7FFFFFFD, 0x80000001};
  for (int i = 0; i < 20000; ++i) seeds.push_back(static_cast<std::uint32_t>(rng()));
  for (std::uint32_t s : seeds) {
    const std::uint32_t got = cf::RandomStep(s);
    ASSERT_LE(got, 0x7FFFFFFFu) << s;
    ASSERT_EQ(got % kM, (16807 * static_cast<std::uint64_t>(s)) % kM) << s;
  }
}

// ---- Process-wide generator ----------------------------------------------------

std::uint32_t FixedClock() noexcept {
  return 0x12345678;
}
std::uint32_t ZeroClock() noexcept {
  return 0;
}

// Tests that touch the process-wide state restore the default clock afterwards.
class RandomState : public ::testing::Test {
 protected:
  void TearDown() override { cf::RandomSetClock(nullptr); }
};

TEST_F(RandomState, DrawStepsSeedAndReducesByBound) {
  cf::RandomSetState(1, 0);
  EXPECT_EQ(cf::RandomDraw(256), 16807 % 256);
  EXPECT_EQ(cf::RandomSeed(), 16807u);
  EXPECT_EQ(cf::RandomDraw(255), 282475249 % 255);
  EXPECT_EQ(cf::RandomSeed(), 282475249u);
  // A bound of 0 or less is refused and takes no step.
  EXPECT_EQ(cf::RandomDraw(0), 0);
  EXPECT_EQ(cf::RandomDraw(-5), 0);
  EXPECT_EQ(cf::RandomSeed(), 282475249u);
}

TEST_F(RandomState, DrawBounds) {
  cf::RandomSetState(0x2545F491, 0);
  const std::int16_t bounds[] = {1, 2, 255, 256, 32767};
  for (std::int16_t bound : bounds) {
    std::uint16_t max = 0;
    for (int i = 0; i < 4000; ++i) {
      const std::uint16_t v = cf::RandomDraw(bound);
      ASSERT_LT(v, bound);
      if (v > max) max = v;
    }
    // For the small bounds the top value must turn up: no off-by-one in the range.
    if (bound <= 256) {
      EXPECT_EQ(max, bound - 1) << bound;
    }
  }
}

TEST_F(RandomState, ReseedXorsClockWithCounterAndCounts) {
  cf::RandomSetClock(FixedClock);
  cf::RandomSetState(99, 7);
  cf::RandomReseed();
  EXPECT_EQ(cf::RandomSeed(), 0x12345678u ^ 7u);
  cf::RandomReseed();
  EXPECT_EQ(cf::RandomSeed(), 0x12345678u ^ 8u);
  // The counter is 16 bits wide and wraps.
  cf::RandomSetState(99, 0xFFFF);
  cf::RandomReseed();
  EXPECT_EQ(cf::RandomSeed(), 0x12345678u ^ 0xFFFFu);
  cf::RandomReseed();
  EXPECT_EQ(cf::RandomSeed(), 0x12345678u ^ 0u);
  // A draw leaves the counter alone.
  cf::RandomDraw(256);
  cf::RandomReseed();
  EXPECT_EQ(cf::RandomSeed(), 0x12345678u ^ 1u);
}

TEST_F(RandomState, NullClockRestoresSystemClock) {
  cf::RandomSetClock(FixedClock);
  cf::RandomSetClock(nullptr);
  // Retry until the clock holds still across the reseed.
  bool checked = false;
  for (int attempt = 0; attempt < 1000 && !checked; ++attempt) {
    cf::RandomSetState(0, 0x0101);
    const std::uint32_t before = cf::ClockSeconds() ^ cf::ClockTicks();
    cf::RandomReseed();
    const std::uint32_t after = cf::ClockSeconds() ^ cf::ClockTicks();
    if (before != after) continue;
    EXPECT_EQ(cf::RandomSeed(), before ^ 0x0101u);
    checked = true;
  }
  EXPECT_TRUE(checked) << "the clock never held still";
}

// Concurrent draws: a lost update would drop a step, so the final seed after
// T * N draws from every thread is the seed after T * N steps.
TEST_F(RandomState, ConcurrentDrawsLoseNoStep) {
  constexpr int kThreads = 4, kDraws = 5000;
  cf::RandomSetState(1, 0);
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&go] {
      while (!go.load()) std::this_thread::yield();
      for (int i = 0; i < kDraws; ++i) cf::RandomDraw(256);
    });
  }
  go.store(true);
  for (auto& th : threads) th.join();
  std::uint32_t want = 1;
  for (int i = 0; i < kThreads * kDraws; ++i) want = cf::RandomStep(want);
  EXPECT_EQ(cf::RandomSeed(), want);
}

// Concurrent reseeds mixed with draws: every reseed must count exactly once.
// With a clock of 0 a final reseed leaves the counter itself in the seed.
TEST_F(RandomState, ConcurrentReseedsCountExactly) {
  constexpr int kThreads = 4, kReseeds = 2000;
  constexpr std::uint16_t kStart = 0xFF00;  // wraps during the run
  cf::RandomSetClock(ZeroClock);
  cf::RandomSetState(5, kStart);
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&go, t] {
      while (!go.load()) std::this_thread::yield();
      for (int i = 0; i < kReseeds; ++i) {
        cf::RandomReseed();
        for (int j = 0; j <= t; ++j) cf::RandomDraw(255);
      }
    });
  }
  go.store(true);
  for (auto& th : threads) th.join();
  cf::RandomReseed();
  EXPECT_EQ(cf::RandomSeed(), static_cast<std::uint16_t>(kStart + kThreads * kReseeds));
}

// ---- Block generator ------------------------------------------------------------

constexpr std::uint32_t kQ = 65257;

std::uint8_t Production(const std::uint8_t block[31], std::size_t i) {
  return block[30 - i];
}

cf::BlockGenState SetUpFrom(const Bytes& material) {
  cf::BlockGenState s{};
  cf::BlockGenSetup(&s, material.data());
  return s;
}

bool SameState(const cf::BlockGenState& a, const cf::BlockGenState& b) {
  return std::equal(std::begin(a.p), std::end(a.p), std::begin(b.p)) && a.carry == b.carry &&
         a.sum == b.sum && a.chain == b.chain;
}

Bytes MaterialOfWords(const std::vector<std::uint16_t>& words) {
  Bytes m(62);
  for (std::size_t i = 0; i < 31; ++i) {
    m[2 * i] = static_cast<std::uint8_t>(words[i]);
    m[2 * i + 1] = static_cast<std::uint8_t>(words[i] >> 8);
  }
  return m;
}

TEST(BlockGen, SetupReducesWordsOnce) {
  // A word of 65257 + r sets up exactly as a word of r would; words below the
  // modulus are taken as they are, low byte first.
  const std::uint16_t high[] = {65257, 65258, 65300, 65535};
  for (std::uint16_t w : high) {
    for (std::size_t pos : {std::size_t{0}, std::size_t{17}, std::size_t{30}}) {
      std::vector<std::uint16_t> a(31), b(31);
      for (std::size_t i = 0; i < 31; ++i) a[i] = b[i] = static_cast<std::uint16_t>(1000 * i + 1);
      a[pos] = w;
      b[pos] = static_cast<std::uint16_t>(w - kQ);
      EXPECT_TRUE(SameState(SetUpFrom(MaterialOfWords(a)), SetUpFrom(MaterialOfWords(b))))
          << w << " at " << pos;
    }
  }
  // Setup is the reduced words, zero mix state, then five discarded steps.
  std::vector<std::uint16_t> words(31);
  for (std::size_t i = 0; i < 31; ++i) words[i] = static_cast<std::uint16_t>(65535 - 9 * i);
  cf::BlockGenState manual{};
  for (std::size_t i = 0; i < 31; ++i)
    manual.p[i] = static_cast<std::uint16_t>(words[i] >= kQ ? words[i] - kQ : words[i]);
  std::uint8_t out[31];
  for (int i = 0; i < 5; ++i) cf::BlockGenStep(&manual, out);
  cf::BlockGenState set;
  std::memset(&set, 0xEE, sizeof set);  // setup writes every field
  cf::BlockGenSetup(&set, MaterialOfWords(words).data());
  EXPECT_TRUE(SameState(set, manual));
}

TEST(BlockGen, ZeroMaterialGivesZeroBytes) {
  cf::BlockGenState s = SetUpFrom(Bytes(62, 0));
  std::uint8_t out[31];
  for (int step = 0; step < 50; ++step) {
    cf::BlockGenStep(&s, out);
    for (std::uint8_t b : out) ASSERT_EQ(b, 0) << "step " << step;
  }
}

TEST(BlockGen, WordsStayBelowModulus) {
  // Words at the edges of the range drive the borrow path hard.
  std::mt19937 rng(3);
  const std::vector<std::vector<std::uint16_t>> starts = {
      std::vector<std::uint16_t>(31, 65535),  // all reduce to 278
      [] {
        std::vector<std::uint16_t> w(31);
        for (std::size_t i = 0; i < 31; ++i) w[i] = i % 2 ? 0 : 65256;
        return w;
      }(),
      [&rng] {
        std::vector<std::uint16_t> w(31);
        for (auto& x : w) x = static_cast<std::uint16_t>(rng());
        return w;
      }(),
  };
  for (const auto& words : starts) {
    cf::BlockGenState s = SetUpFrom(MaterialOfWords(words));
    std::uint8_t out[31];
    for (int step = 0; step < 3000; ++step) {
      for (std::uint16_t w : s.p) ASSERT_LT(w, kQ) << "step " << step;
      cf::BlockGenStep(&s, out);
    }
  }
}

// The generator written as one sequence in time order, independent of the
// in-place, descending layout: x(t) = x(t - 31) - x(t - 21) mod 65257, the
// chain adds x(t - 11), the sum adds x(t - 31), and the word at position k
// after n steps is x(31 n + 30 - k) of the sequence whose first 31 entries are
// p[30], ..., p[0].
struct SequenceModel {
  std::vector<std::uint32_t> x;
  std::uint32_t h, a, carry;

  explicit SequenceModel(const cf::BlockGenState& s) : h(s.chain), a(s.sum), carry(s.carry) {
    for (std::size_t i = 0; i < 31; ++i) x.push_back(s.p[30 - i]);
  }
  std::uint8_t Next() {
    const std::size_t t = x.size();
    h = (x[t - 11] + ((h >> 1) | ((h & 1) << 15))) % 65536;
    a = (a + x[t - 31]) % 65536;
    x.push_back((x[t - 31] + kQ - x[t - 21]) % kQ);
    const std::uint32_t mix = h ^ a;
    const auto byte = static_cast<std::uint8_t>((carry + mix % 256) % 256);
    carry = mix / 256;
    return byte;
  }
};

TEST(BlockGen, StepFollowsLaggedRecurrence) {
  std::mt19937 rng(11);
  for (int trial = 0; trial < 4; ++trial) {
    cf::BlockGenState s{};
    for (auto& w : s.p) w = static_cast<std::uint16_t>(rng() % kQ);
    s.carry = static_cast<std::uint8_t>(rng());
    s.sum = static_cast<std::uint16_t>(rng());
    s.chain = static_cast<std::uint16_t>(rng());
    SequenceModel model(s);
    std::uint8_t out[31];
    for (std::size_t n = 1; n <= 12; ++n) {
      cf::BlockGenStep(&s, out);
      for (std::size_t i = 0; i < 31; ++i)
        ASSERT_EQ(Production(out, i), model.Next()) << "trial " << trial << " step " << n;
      for (std::size_t k = 0; k < 31; ++k)
        ASSERT_EQ(s.p[k], model.x[31 * n + 30 - k]) << "word " << k << " step " << n;
      ASSERT_EQ(s.chain, model.h);
      ASSERT_EQ(s.sum, model.a);
      ASSERT_EQ(s.carry, model.carry);
    }
  }
}

// A chain of 0xFFFF rotates to 0x7FFF...: with the largest words the chain's
// sum passes 2^31, which must wrap to 16 bits like every other sum (and is
// no signed overflow). Pinned bytes, and the sequence model, which computes
// in wider unsigned arithmetic.
TEST(BlockGen, ChainSumWrapsAtTheLargestWords) {
  cf::BlockGenState s{};
  for (auto& w : s.p) w = 65256;
  s.chain = 0xFFFF;
  s.sum = 0x1234;
  s.carry = 0x56;
  SequenceModel model(s);
  std::uint8_t out[31];
  cf::BlockGenStep(&s, out);
  EXPECT_EQ(cftest::ToHex(out, sizeof out),
            "6A005A33EE5D863A883B40A28DC115AFFBB12C418AB1B1FD0EED4D16E74E51");
  cf::BlockGenStep(&s, out);
  EXPECT_EQ(cftest::ToHex(out, sizeof out),
            "0BEB3A06B71E1087CFC250456FA281A82D1688D5121A825B2ED496837E2D46");
  EXPECT_EQ(s.chain, 0x1019);
  EXPECT_EQ(s.sum, 0xE55C);
  EXPECT_EQ(s.carry, 0xF5);
  for (int i = 0; i < 62; ++i) model.Next();
  EXPECT_EQ(model.h, s.chain);
}

// ---- Pool ------------------------------------------------------------------------

// The pool built from the pieces tested above: the process-wide generator
// stepped by hand (seed := clock ^ counter at each reseed), the block
// generator, and bytes 62 and 63 as they came in.
Bytes ModelPool(Bytes buf, std::size_t length, std::uint32_t clock, std::uint16_t counter,
                std::uint32_t* final_seed) {
  std::uint32_t seed = clock ^ counter;
  auto draw = [&seed] {
    seed = cf::RandomStep(seed);
    return static_cast<std::uint8_t>(seed % 256);
  };
  const unsigned extra = (buf[62] ^ buf[63]) & 15u;
  for (std::size_t i = 0; i < 62; ++i) buf[i] ^= draw();
  cf::BlockGenState s{};
  cf::BlockGenSetup(&s, buf.data());
  std::uint8_t block[31];
  for (unsigned i = 0; i < extra; ++i) cf::BlockGenStep(&s, block);
  seed = clock ^ static_cast<std::uint16_t>(counter + 1);
  for (std::size_t pos = 0; pos < length;) {
    cf::BlockGenStep(&s, block);
    for (std::size_t i = 0; i < 31 && pos < length; ++i) buf[pos++] = Production(block, i) ^ draw();
  }
  *final_seed = seed;
  return buf;
}

std::uint32_t g_case_clock = 0;
std::uint32_t CaseClock() noexcept {
  return g_case_clock;
}

TEST_F(RandomState, PoolMatchesItsParts) {
  // The seeds of the two reseeds are clock ^ 0x0BAD and clock ^ 0x0BAE. Those
  // of 0 mod 2^31 - 1 (0, 2^31 - 1, 2^32 - 2) and those of 2^31 and above
  // take the generator's first step on other representatives.
  constexpr std::uint32_t kCounter = 0x0BAD;
  const struct {
    std::int16_t length;
    std::size_t size;
    std::uint8_t b62, b63;
    std::uint32_t clock;
    const char* why;
  } cases[] = {
      {64, 64, 0x12, 0x34, 0x12345678, "the container loader's call: 31 + 31 + 2 bytes, 6 extra"},
      {64, 96, 0x0F, 0xF0, 0x12345678, "15 extra steps; bytes past the length stay as they are"},
      {1, 64, 0x55, 0x55, 0x12345678, "one byte; bytes 1 to 61 keep their XOR with the draws"},
      {31, 64, 0xA0, 0x0A, 0x12345678, "exactly one block"},
      {32, 64, 0x01, 0x00, 0x12345678, "one byte into the second block"},
      {62, 64, 0x00, 0x00, 0x12345678, "no extra steps; bytes 62 and 63 untouched"},
      {100, 100, 0x9C, 0x3E, 0x12345678, "four blocks, the last cut short"},
      {64, 64, 0x12, 0x34, kCounter, "first seed 0, a fixed point on every path"},
      {64, 64, 0x12, 0x34, 0x7FFFFFFFu ^ kCounter, "first seed 2^31 - 1"},
      {64, 64, 0x12, 0x34, 0xFFFFFFFEu ^ (kCounter + 1), "second seed 2^32 - 2"},
      {64, 64, 0x12, 0x34, 0xFFFFFFFFu ^ kCounter, "first seed 2^32 - 1"},
      {3, 64, 0x12, 0x34, 0x80000000u ^ (kCounter + 1), "second seed 2^31, three draws"},
  };
  std::mt19937 rng(5);
  cf::RandomSetClock(CaseClock);
  for (const auto& c : cases) {
    g_case_clock = c.clock;
    Bytes in(c.size);
    for (auto& b : in) b = static_cast<std::uint8_t>(rng());
    in[62] = c.b62;
    in[63] = c.b63;
    std::uint32_t seed_after = 0;
    const Bytes want =
        ModelPool(in, static_cast<std::size_t>(c.length), c.clock, kCounter, &seed_after);
    Bytes got = in;
    cf::RandomSetState(777, kCounter);
    cf::RandomizePool(got.data(), c.length);
    EXPECT_EQ(cftest::ToHex(got), cftest::ToHex(want)) << c.why;
    EXPECT_EQ(cf::RandomSeed(), seed_after) << c.why;
    // Two reseeds: the next one XORs the clock with the starting counter + 2.
    cf::RandomReseed();
    EXPECT_EQ(cf::RandomSeed(), c.clock ^ (kCounter + 2)) << c.why;
  }
}

TEST_F(RandomState, PoolRepeatsOnlyForSameClockAndCounter) {
  Bytes in(64);
  for (std::size_t i = 0; i < in.size(); ++i) in[i] = static_cast<std::uint8_t>(i);
  cf::RandomSetClock(FixedClock);
  cf::RandomSetState(1, 40);
  Bytes first = in;
  cf::RandomizePool(first.data(), 64);
  Bytes second = in;
  cf::RandomizePool(second.data(), 64);
  EXPECT_NE(first, second);        // the counter moved on
  cf::RandomSetState(123456, 40);  // the seed before a reseed does not matter
  Bytes again = in;
  cf::RandomizePool(again.data(), 64);
  EXPECT_EQ(again, first);

  // From the system clock, two pools over the same input differ as well.
  cf::RandomSetClock(nullptr);
  Bytes a = in, b = in;
  cf::RandomizePool(a.data(), 64);
  cf::RandomizePool(b.data(), 64);
  EXPECT_NE(a, b);
}

TEST_F(RandomState, PoolRefusesLengthBelowOne) {
  cf::RandomSetClock(FixedClock);
  cf::RandomSetState(9, 3);
  for (std::int16_t length : {0, -1}) {
    Bytes buf(64, 0x77);
    cf::RandomizePool(buf.data(), length);
    EXPECT_EQ(buf, Bytes(64, 0x77));
  }
  EXPECT_EQ(cf::RandomSeed(), 9u);  // no reseed, no draw
}

}  // namespace
