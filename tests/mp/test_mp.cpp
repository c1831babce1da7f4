// Multi-precision routines without GMP (these also run as i686 programs under
// Wine): byte conversion, window scanning, fixed vectors, aliasing, the 32-bit
// limb instance and the operation order of the simultaneous exponentiation.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>
#include <vector>

#include "mp/mp.h"
#include "mp/mp_core.h"
#include "mp_test_util.h"
#include "support/hex.h"

namespace {

using cftest::Limbs;
using cftest::LimbsFromHex;

constexpr std::uint16_t kSentinel = 0xA5A5;

// ---------------------------------------------------------------------------
// Byte conversion

TEST(MpBytes, OddCountUsesTheLastByteAlone) {
  const std::uint8_t bytes[8] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0xEE};
  std::uint16_t limbs[5] = {kSentinel, kSentinel, kSentinel, kSentinel, kSentinel};
  cf::MpFromBytes(bytes, 7, limbs);
  EXPECT_EQ(limbs[0], 0x0201);
  EXPECT_EQ(limbs[1], 0x0403);
  EXPECT_EQ(limbs[2], 0x0605);
  EXPECT_EQ(limbs[3], 0x0007);  // byte 6 alone; byte 7 is not read
  EXPECT_EQ(limbs[4], kSentinel);

  const std::uint16_t in[4] = {0x0201, 0x0403, 0x0605, 0xBB07};
  std::uint8_t out[8] = {0, 0, 0, 0, 0, 0, 0, 0xCC};
  cf::MpToBytes(in, 7, out);
  EXPECT_EQ(cftest::ToHex(out, 8), "01020304050607CC");  // high half of limb 3 dropped
}

TEST(MpBytes, RoundTripsAtTheLengthsInUse) {
  std::mt19937 rng(1);
  for (std::int16_t count : {18, 20, 64}) {
    const auto bytes = cftest::RandomBytes(rng, count);
    std::vector<std::uint16_t> limbs(static_cast<std::size_t>(count / 2) + 1, kSentinel);
    cf::MpFromBytes(bytes.data(), count, limbs.data());
    EXPECT_EQ(limbs.back(), kSentinel) << count;
    std::vector<std::uint8_t> back(bytes.size());
    cf::MpToBytes(limbs.data(), count, back.data());
    EXPECT_EQ(back, bytes) << count;
  }
}

// Every routine leaves its buffers alone for a count of 0 or below.
TEST(MpCounts, ZeroOrNegativeCountsDoNothing) {
  const std::uint16_t m[2] = {0xFFF1, 0x7FFF};
  const std::uint8_t bytes[4] = {1, 2, 3, 4};
  for (std::int16_t n : {std::int16_t{0}, std::int16_t{-1}, std::int16_t{-32768}}) {
    std::uint16_t t[2] = {kSentinel, kSentinel};
    std::uint8_t out[2] = {0x11, 0x22};
    cf::MpFromBytes(bytes, n, t);
    cf::MpToBytes(m, n, out);
    cf::MpMontMul(m, m, t, m, 0x1234, n);
    cf::MpMontReduce(t, m, 0x1234, n);
    cf::MpAddBytesMod(t, bytes, 4, m, n);
    cf::MpSubtract(t, m, n);
    EXPECT_EQ(t[0], kSentinel) << n;
    EXPECT_EQ(t[1], kSentinel) << n;
    EXPECT_EQ(out[0], 0x11) << n;
  }
}

// ---------------------------------------------------------------------------
// Window scanning

struct WindowCase {
  const char* what;
  std::uint32_t sub;  // the 24-bit sub-exponent
  std::int16_t width;
  std::vector<std::pair<std::int16_t, std::int16_t>> windows;  // (position, value)
};

const WindowCase kWindowCases[] = {
    // The cases of the window-scanning description.
    {"zero has no window", 0x000000, 4, {}},
    {"all ones, width 4", 0xFFFFFF, 4, {{20, 15}, {16, 15}, {12, 15}, {8, 15}, {4, 15}, {0, 15}}},
    {"all ones, width 2",
     0xFFFFFF,
     2,
     {{22, 3},
      {20, 3},
      {18, 3},
      {16, 3},
      {14, 3},
      {12, 3},
      {10, 3},
      {8, 3},
      {6, 3},
      {4, 3},
      {2, 3},
      {0, 3}}},
    {"5A5A5A, width 4", 0x5A5A5A, 4, {{19, 11}, {14, 9}, {9, 13}, {3, 11}, {1, 1}}},
    {"bits 7 and 8 cross a byte, width 4", 0x000180, 4, {{7, 3}}},
    {"bits 7 and 8 cross a byte, width 2", 0x000180, 2, {{7, 3}}},
    {"top bit only", 0x800000, 4, {{23, 1}}},
    {"value 1", 0x000001, 4, {{0, 1}}},
    // Further shapes.
    {"short window where the sub-exponent ends", 0x000005, 4, {{0, 5}}},
    {"crossing two byte boundaries in turn", 0x018001, 4, {{15, 3}, {0, 1}}},
    {"window narrowed to the width, then zeros dropped", 0x00C000, 2, {{14, 3}}},
    {"width 1 takes single bits", 0x000105, 1, {{8, 1}, {2, 1}, {0, 1}}},
};

TEST(MpNextWindow, FindsTheWindowsOfEachSubExponent) {
  for (const auto& c : kWindowCases) {
    const std::uint8_t sub[3] = {static_cast<std::uint8_t>(c.sub),
                                 static_cast<std::uint8_t>(c.sub >> 8),
                                 static_cast<std::uint8_t>(c.sub >> 16)};
    std::int16_t position = 24;
    std::int16_t index = 77;
    std::vector<std::pair<std::int16_t, std::int16_t>> got;
    for (int guard = 0; guard < 30; ++guard) {
      const std::int16_t before = index;
      cf::MpNextWindow(sub, &position, c.width, &index);
      if (position < 0) {
        EXPECT_EQ(position, -1) << c.what;
        EXPECT_EQ(index, before) << c.what << ": index changed without a window";
        break;
      }
      got.emplace_back(position, static_cast<std::int16_t>(2 * index + 1));
    }
    EXPECT_EQ(got, c.windows) << c.what;
  }
}

TEST(MpNextWindow, PositionOnlyStepsDownOnceExhausted) {
  const std::uint8_t sub[3] = {0xFF, 0xFF, 0xFF};
  std::int16_t index = 5;
  for (std::int16_t start : {std::int16_t{0}, std::int16_t{-1}}) {
    std::int16_t position = start;
    cf::MpNextWindow(sub, &position, 4, &index);
    EXPECT_EQ(position, start - 1);
    EXPECT_EQ(index, 5);
  }
}

// ---------------------------------------------------------------------------
// Fixed vectors modulo M = 3^90 (9 limbs, 143 bits, R/M about 2.56). The
// expected values were computed with Python's integers from the definitions
// in mp.h: MontMul = (a*b + m*M)/R with m = -a*b/M mod R, less M if that
// reaches R; Reduce = (t + m*M)/R; AddBytesMod = the sum if below R, else
// R - M + ((sum - R) mod M).

constexpr const char* kM9 = "64312dfeee1af5788cfec3176d34c11f84e9";
constexpr std::uint16_t kM9Mont = 0x6ca7;
constexpr std::int16_t kN9 = 9;

struct Binary {
  const char* what;
  const char* a;
  const char* b;
  const char* expected;
};

const Binary kMontMulVectors[] = {
    {"accumulator reaches R: one subtraction, result still in [M, R)",
     "ffffffffffffffffffffffffffffffffffff", "ffffffffffffffffffffffffffffffffffff",
     "9c687f300bd574eaa27383f1dd4f78dc793b"},
    {"no correction, result in [M, R) returned as it is", "fffffffffffffffffffffffffffffffffffe",
     "1234567890abcdef1234567890abcdef1234", "6c7d91279e257847c0771a7fbc785ff64fb9"},
    {"no correction, result below M", "2165b9ffa4b3a7282eff965d2466eb0ab1dc",
     "31c8bc3be7602ab590934eb4adee5fbd43dc", "37ff2bdd49d8e326049fe8f681c15b8f93a2"},
};

TEST(MpMontMul, FixedVectors) {
  const Limbs m = LimbsFromHex(kM9, kN9);
  EXPECT_EQ(cf::MpMontConstant<std::uint16_t>(m[0]), kM9Mont);
  for (const auto& v : kMontMulVectors) {
    const Limbs a = LimbsFromHex(v.a, kN9);
    const Limbs b = LimbsFromHex(v.b, kN9);
    Limbs r(kN9);
    cf::MpMontMul(a.data(), b.data(), r.data(), m.data(), kM9Mont, kN9);
    EXPECT_EQ(r, LimbsFromHex(v.expected, kN9)) << v.what;
  }
}

TEST(MpMontReduce, FixedVectors) {
  const Limbs m = LimbsFromHex(kM9, kN9);
  const std::pair<const char*, const char*> cases[] = {
      {"0", "0"},
      {kM9, kM9},                                     // M itself gives M, not 0
      {"c8625bfddc35eaf119fd862eda69823f09d2", kM9},  // 2M gives M
      {"ffffffffffffffffffffffffffffffffffff", "639780cff42a8b155d8c7c0e22b0872386c4"},
      {"1234567890abcdef1234567890abcdef1234", "04f3f9a7f050a58fef5dff8820b4178c23b2"},
  };
  for (const auto& [t, expected] : cases) {
    Limbs x = LimbsFromHex(t, kN9);
    cf::MpMontReduce(x.data(), m.data(), kM9Mont, kN9);
    EXPECT_EQ(x, LimbsFromHex(expected, kN9)) << t;
  }
}

TEST(MpAddBytesMod, FixedVectors) {
  const Limbs m = LimbsFromHex(kM9, kN9);
  const Binary cases[] = {
      {"no carry: M + 1 stays unreduced", kM9, "1", "64312dfeee1af5788cfec3176d34c11f84ea"},
      {"carry, one subtraction", "ffffffffffffffffffffffffffffffffffff", "1",
       "9bced20111e50a8773013ce892cb3ee07b17"},
      {"carry, two subtractions", "ffffffffffffffffffffffffffffffffffff",
       "ffffffffffffffffffffffffffffffffffff", "d36c760335af1f965903b6b9b861bca17143"},
      {"carry, result lands just below R - M + M", "64312dfeee1af5788cfec3176d34c11f84e8",
       "9bced20111e50a8773013ce892cb3ee07b1c", "9bced20111e50a8773013ce892cb3ee07b1b"},
  };
  for (const auto& c : cases) {
    Limbs t = LimbsFromHex(c.a, kN9);
    std::uint8_t k[18];
    cf::MpToBytes(LimbsFromHex(c.b, kN9).data(), 18, k);
    cf::MpAddBytesMod(t.data(), k, 18, m.data(), kN9);
    EXPECT_EQ(t, LimbsFromHex(c.expected, kN9)) << c.what;
  }
}

TEST(MpAddBytesMod, BytesPastTheCountAreZero) {
  const Limbs m = LimbsFromHex(kM9, kN9);
  Limbs t(kN9, 0);
  const std::uint8_t k[18] = {0x01, 0x02, 0x03, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                              0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  cf::MpAddBytesMod(t.data(), k, 3, m.data(), kN9);
  EXPECT_EQ(t, LimbsFromHex("030201", kN9));
}

TEST(MpSubtract, WrapsModuloRAndDropsTheBorrow) {
  Limbs t = LimbsFromHex("0001", 3);
  const Limbs s = LimbsFromHex("0002", 3);
  cf::MpSubtract(t.data(), s.data(), 3);
  EXPECT_EQ(t, LimbsFromHex("ffffffffffff", 3));
  cf::MpSubtract(t.data(), t.data(), 3);  // t may be s
  EXPECT_EQ(t, Limbs(3, 0));
}

// ---------------------------------------------------------------------------
// Aliasing and the 32-bit instance, on random operands

TEST(MpMontMul, ResultMayAliasEitherOperand) {
  std::mt19937 rng(2);
  for (std::int16_t n : {9, 10, 32}) {
    const Limbs m = cftest::RandomModulus(rng, n);
    const std::uint16_t mont = cf::MpMontConstant<std::uint16_t>(m[0]);
    for (int round = 0; round < 20; ++round) {
      const Limbs a = cftest::RandomLimbs(rng, n);
      const Limbs b = cftest::RandomLimbs(rng, n);
      Limbs want(static_cast<std::size_t>(n));
      cf::MpMontMul(a.data(), b.data(), want.data(), m.data(), mont, n);

      Limbs x = a;
      cf::MpMontMul(x.data(), b.data(), x.data(), m.data(), mont, n);
      EXPECT_EQ(x, want) << "result = a, n = " << n;
      x = b;
      cf::MpMontMul(a.data(), x.data(), x.data(), m.data(), mont, n);
      EXPECT_EQ(x, want) << "result = b, n = " << n;

      Limbs square(static_cast<std::size_t>(n));
      cf::MpMontMul(a.data(), a.data(), square.data(), m.data(), mont, n);
      x = a;
      cf::MpMontMul(x.data(), x.data(), x.data(), m.data(), mont, n);
      EXPECT_EQ(x, square) << "squaring in place, n = " << n;
    }
  }
}

// For the same R the 32-bit limbs choose the same multiple of M as the 16-bit
// ones, so every result agrees bit for bit, corrections included.
TEST(MpMontMul, ThirtyTwoBitLimbsAgreeBitForBit) {
  std::mt19937 rng(3);
  for (std::int16_t n : {2, 10, 32}) {
    // Moduli near R/2 make both the correction and results in [M, R) common.
    const Limbs m = cftest::RandomModulus(rng, n, 0x8000);
    const std::uint16_t mont16 = cf::MpMontConstant<std::uint16_t>(m[0]);
    const auto m32 = cftest::Join32(m);
    const std::uint32_t mont32 = cf::MpMontConstant<std::uint32_t>(m32[0]);
    const auto n32 = static_cast<std::int16_t>(n / 2);
    for (int round = 0; round < 200; ++round) {
      const Limbs a = cftest::RandomLimbs(rng, n);
      const Limbs b = cftest::RandomLimbs(rng, n);
      Limbs r16(static_cast<std::size_t>(n));
      cf::MpMontMul(a.data(), b.data(), r16.data(), m.data(), mont16, n);
      const auto a32 = cftest::Join32(a);
      const auto b32 = cftest::Join32(b);
      std::vector<std::uint32_t> r32(static_cast<std::size_t>(n32));
      cf::mpcore::MontMul<std::uint32_t>(a32.data(), b32.data(), r32.data(), m32.data(), mont32,
                                         n32);
      ASSERT_EQ(cftest::Split16(r32), r16) << "n = " << n << ", round " << round;

      Limbs t16 = a;
      cf::MpMontReduce(t16.data(), m.data(), mont16, n);
      auto t32 = a32;
      cf::mpcore::MontReduce<std::uint32_t>(t32.data(), m32.data(), mont32, n32);
      ASSERT_EQ(cftest::Split16(t32), t16) << "reduce, n = " << n << ", round " << round;
    }
  }
}

// ---------------------------------------------------------------------------
// Order of operations of the simultaneous exponentiation, on a synthetic
// group: any odd modulus and random table entries below R. The exact
// representative depends on the order of the products, so each case spells
// the sequence out with MpMontMul. The modulus lies near R/3 so that
// different orders give different representatives.

class MultiExpOrder : public ::testing::Test {
 protected:
  void SetUp() override { Fill(4); }

  void Fill(unsigned seed) {
    std::mt19937 rng(seed);
    m_ = cftest::RandomModulus(rng, 32, 0x5000);
    m_.back() = static_cast<std::uint16_t>(0x5000 | (m_.back() & 0x0FFF));
    mont_ = cf::MpMontConstant<std::uint16_t>(m_[0]);
    for (auto& part : fixed_) {
      for (auto& entry : part) {
        for (auto& limb : entry) limb = static_cast<std::uint16_t>(rng());
      }
    }
    for (auto& entry : variable_) {
      for (auto& limb : entry) limb = static_cast<std::uint16_t>(rng());
    }
  }

  using Number = std::array<std::uint16_t, 32>;

  Number Run(const std::uint8_t* first, const std::uint8_t* second) const {
    Number out{};
    cf::MpMultiExpGroup(out.data(), first, variable_, second, m_.data(), mont_, fixed_);
    return out;
  }
  Number Mul(const std::uint16_t* a, const std::uint16_t* b) const {
    Number out{};
    cf::MpMontMul(a, b, out.data(), m_.data(), mont_, 32);
    return out;
  }
  static Number Copy(const std::uint16_t* a) {
    Number out{};
    for (int j = 0; j < 32; ++j) out[static_cast<std::size_t>(j)] = a[j];
    return out;
  }

  Limbs m_;
  std::uint16_t mont_ = 0;
  std::uint16_t fixed_[6][8][32] = {};
  std::uint16_t variable_[12][32] = {};
};

TEST_F(MultiExpOrder, SingleWindowIsTheEntryAsStored) {
  const std::uint8_t zero[18] = {};
  std::uint8_t e[18] = {1};
  EXPECT_EQ(Run(e, zero), Copy(fixed_[0][0])) << "g_0 = 1";
  EXPECT_EQ(Run(zero, e), Copy(variable_[0])) << "y_0 = 1";
  e[0] = 0;
  e[12] = 3;  // sub-exponent 4 = 3: variable entry 2*4 + 1
  EXPECT_EQ(Run(zero, e), Copy(variable_[9])) << "y_4 = 3";
}

TEST_F(MultiExpOrder, SquaringsFollowTheLastWindow) {
  const std::uint8_t zero[18] = {};
  std::uint8_t e[18] = {};
  e[17] = 0xB0;  // g_5 = 0xB00000: the single window (20, 11), entry [5][5]
  Number want = Copy(fixed_[5][5]);
  for (int i = 0; i < 20; ++i) want = Mul(want.data(), want.data());
  EXPECT_EQ(Run(e, zero), want);
}

TEST_F(MultiExpOrder, SquaresBetweenPositions) {
  const std::uint8_t first[18] = {2};   // g_0 = 2: window (1, 1)
  const std::uint8_t second[18] = {1};  // y_0 = 1: window (0, 1)
  const Number a = Copy(fixed_[0][0]);
  EXPECT_EQ(Run(first, second), Mul(Mul(a.data(), a.data()).data(), variable_[0]));
}

// Windows at one position are taken in the order g_0, y_0, g_1, y_1, ...: the
// first present is the starter and the others are multiplied in, the fixed
// base before the variable one of the same index. Orders differ only through
// the corrections of the products, so the check runs over many tables and
// requires some of them to tell the orders apart.
TEST_F(MultiExpOrder, WindowsAtOnePositionInTableOrder) {
  int told_apart = 0;
  for (unsigned seed = 100; seed < 400; ++seed) {
    Fill(seed);
    std::uint8_t first[18] = {};
    std::uint8_t second[18] = {};
    first[3] = 1;   // g_1 = 1
    second[0] = 1;  // y_0 = 1
    second[3] = 1;  // y_1 = 1
    const Number want = Mul(Mul(variable_[0], fixed_[1][0]).data(), variable_[2]);
    const Number variable_first = Mul(Mul(variable_[0], variable_[2]).data(), fixed_[1][0]);
    ASSERT_EQ(Run(first, second), want) << "seed " << seed;

    first[0] = 1;  // g_0 = 1 joins at position 0 and becomes the starter
    const Number want2 =
        Mul(Mul(Mul(fixed_[0][0], variable_[0]).data(), fixed_[1][0]).data(), variable_[2]);
    const Number late_starter =
        Mul(Mul(Mul(fixed_[1][0], fixed_[0][0]).data(), variable_[0]).data(), variable_[2]);
    ASSERT_EQ(Run(first, second), want2) << "seed " << seed;
    if (want != variable_first && want2 != late_starter) ++told_apart;
  }
  EXPECT_GT(told_apart, 0) << "no table tells the orders apart";
}

// No window at all: the empty product, R mod M, fully reduced.
TEST_F(MultiExpOrder, BothExponentsZeroGiveOneInMontgomeryForm) {
  const std::uint8_t zero[18] = {};
  Number r = Run(zero, zero);
  EXPECT_LT(cf::mpcore::Compare<std::uint16_t>(r.data(), m_.data(), 32), 0);
  cf::MpMontReduce(r.data(), m_.data(), mont_, 32);
  Number one{};
  one[0] = 1;
  EXPECT_EQ(r, one);  // the only value below M that reduces to 1 is R mod M
}

}  // namespace
