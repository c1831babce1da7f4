// Random cross-checks of the multi-precision routines against GMP, on random
// odd moduli of 9, 10 and 32 limbs. Where the routines fix the exact
// representative (MontMul's single correction, Reduce without subtraction,
// AddBytesMod's subtraction until a borrow) the check is exact.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "gmp_bridge.h"
#include "mp/mont_kernel.h"
#include "mp/mont_split.h"
#include "mp/mp.h"
#include "mp_test_util.h"

namespace {

using cftest::ExactMontMul;
using cftest::FromMpz;
using cftest::Limbs;
using cftest::ToMpz;

constexpr std::int16_t kCounts[] = {9, 10, 32};

struct Modulus {
  Limbs limbs;
  std::uint16_t mont;
  mpz_class value;
  mpz_class r;
};

// A random odd modulus whose top limb is at least top_min, or exactly
// `top` when that is non-zero.
Modulus MakeModulus(std::mt19937& rng, std::int16_t n, std::uint16_t top_min,
                    std::uint16_t top = 0) {
  Modulus m;
  m.limbs = cftest::RandomModulus(rng, n, top_min);
  if (top != 0) m.limbs.back() = top;
  m.mont = cf::MpMontConstant<std::uint16_t>(m.limbs[0]);
  m.value = ToMpz(m.limbs);
  m.r = cftest::Pow2(16u * static_cast<unsigned>(n));
  // The constant is -M^-1 mod 2^16, checked independently of Newton's method.
  EXPECT_EQ(cftest::Mod(m.value * m.mont + 1, 65536), 0);
  return m;
}

TEST(MpMontMulGmp, ExactResultWithSingleCorrection) {
  std::mt19937 rng(10);
  int corrected = 0;
  int plain_at_or_above_m = 0;
  for (std::int16_t n : kCounts) {
    // Any top limb, and M above R/2, where the correction and results in
    // [M, R) are both common.
    for (std::uint16_t top_min : {std::uint16_t{1}, std::uint16_t{0x8000}}) {
      for (int k = 0; k < 4; ++k) {
        const Modulus m = MakeModulus(rng, n, top_min);
        for (int round = 0; round < 250; ++round) {
          const Limbs a = cftest::RandomLimbs(rng, n);
          const Limbs b = cftest::RandomLimbs(rng, n);
          Limbs got(static_cast<std::size_t>(n));
          cf::MpMontMul(a.data(), b.data(), got.data(), m.limbs.data(), m.mont, n);
          bool c = false;
          const mpz_class want = ExactMontMul(ToMpz(a), ToMpz(b), m.value, m.r, &c);
          ASSERT_EQ(ToMpz(got), want) << "n = " << n << ", round " << round;
          if (c) ++corrected;
          if (!c && want >= m.value) ++plain_at_or_above_m;
        }
      }
    }
  }
  // Both branches of the correction, and unreduced results, were exercised.
  EXPECT_GT(corrected, 100);
  EXPECT_GT(plain_at_or_above_m, 100);
}

TEST(MpMontReduceGmp, ExactResultInZeroToM) {
  std::mt19937 rng(11);
  for (std::int16_t n : kCounts) {
    for (int k = 0; k < 4; ++k) {
      const Modulus m = MakeModulus(rng, n, 1);
      std::vector<mpz_class> inputs = {0, m.value, m.r - 1};
      // Non-zero multiples of M, up to the largest below R: all reduce to M.
      const mpz_class top_multiple = ((m.r - 1) / m.value) * m.value;
      inputs.push_back(top_multiple);
      if (top_multiple > m.value) inputs.push_back(top_multiple - m.value);
      for (int round = 0; round < 200; ++round)
        inputs.push_back(ToMpz(cftest::RandomLimbs(rng, n)));
      for (const auto& t : inputs) {
        Limbs x = FromMpz(t, n);
        cf::MpMontReduce(x.data(), m.limbs.data(), m.mont, n);
        const mpz_class got = ToMpz(x);
        ASSERT_EQ(got, cftest::ExactReduce(t, m.value, m.r)) << "n = " << n << ", t = " << t;
        ASSERT_LE(got, m.value);
        if (t != 0 && cftest::Mod(t, m.value) == 0) {
          ASSERT_EQ(got, m.value);
        }
      }
      Limbs zero(static_cast<std::size_t>(n), 0);
      cf::MpMontReduce(zero.data(), m.limbs.data(), m.mont, n);
      EXPECT_EQ(ToMpz(zero), 0);
    }
  }
}

TEST(MpAddBytesModGmp, ExactResult) {
  std::mt19937 rng(12);
  for (std::int16_t n : kCounts) {
    const auto count = static_cast<std::int16_t>(2 * n);
    // A top limb of at least 0x0100 keeps R/M below 256 subtractions; a top
    // limb of 1 takes some 2^15 to 2^16 subtractions, for a few rounds.
    for (std::uint16_t top : {std::uint16_t{0}, std::uint16_t{0x8000}, std::uint16_t{1}}) {
      const Modulus m = MakeModulus(rng, n, 0x0100, top);
      const int rounds = top == 1 ? 5 : 300;
      for (int round = 0; round < rounds; ++round) {
        Limbs t = cftest::RandomLimbs(rng, n);
        const auto k = cftest::RandomBytes(rng, count);
        const mpz_class want =
            cftest::ExactAddMod(ToMpz(t), cftest::BytesToMpz(k.data(), count), m.value, m.r);
        cf::MpAddBytesMod(t.data(), k.data(), count, m.limbs.data(), n);
        ASSERT_EQ(ToMpz(t), want) << "n = " << n << ", round " << round;
      }
      // Without a carry, M + 5 stays at or above M.
      Limbs t = m.limbs;
      const std::uint8_t five[2] = {5, 0};
      cf::MpAddBytesMod(t.data(), five, 2, m.limbs.data(), n);
      if (m.value + 5 < m.r) {
        EXPECT_EQ(ToMpz(t), m.value + 5);
      }
    }
  }
}

// The word arithmetic modulo the small moduli (mp/mont_split.h) on its
// own: the products for R = 2^144 and 2^160, the addition for 2^144 and the
// nonce's reduction for several N, among them moduli whose Barrett estimate
// falls two short.
TEST(MontSplitGmp, ExactResults) {
  std::mt19937 rng(13);
  const struct {
    std::int16_t n;
    cf::MontKernel kernel;
  } products[] = {{9, cf::MontMul144Words}, {10, cf::MontMul160Words}};
  for (const auto& p : products) {
    for (std::uint16_t top_min : {std::uint16_t{1}, std::uint16_t{0x8000}}) {
      const Modulus m = MakeModulus(rng, p.n, top_min);
      std::uint64_t wide = 0;
      ASSERT_TRUE(cf::WideMontConstant(m.limbs.data(), m.mont, &wide));
      for (int round = 0; round < 500; ++round) {
        const Limbs a = cftest::RandomLimbs(rng, p.n);
        const Limbs b = cftest::RandomLimbs(rng, p.n);
        Limbs got(a.size());
        p.kernel(a.data(), b.data(), got.data(), m.limbs.data(), wide);
        ASSERT_EQ(ToMpz(got), ExactMontMul(ToMpz(a), ToMpz(b), m.value, m.r)) << p.n;
      }
    }
  }
  for (std::uint16_t top_min : {std::uint16_t{0x0100}, std::uint16_t{0x8000}}) {
    const Modulus m = MakeModulus(rng, 9, top_min);
    for (int round = 0; round < 500; ++round) {
      Limbs t = cftest::RandomLimbs(rng, 9);
      const auto k = cftest::RandomBytes(rng, 18);
      const mpz_class want =
          cftest::ExactAddMod(ToMpz(t), cftest::BytesToMpz(k.data(), 18), m.value, m.r);
      cf::AddBytesMod144Words(t.data(), k.data(), m.limbs.data());
      ASSERT_EQ(ToMpz(t), want) << "round " << round;
    }
  }
  // N from just above 2^128 up to just below 2^144. The estimate falls two
  // short only for N near 2^128 and X whose low 128 bits, dropped by it,
  // are all ones.
  int two_short = 0;
  const mpz_class top = cftest::Pow2(320);
  for (int k = 0; k < 40; ++k) {
    const Modulus nm = MakeModulus(rng, 9, k < 20 ? std::uint16_t{1} : std::uint16_t{0x8000},
                                   k < 20 ? std::uint16_t{1} : std::uint16_t{0});
    const mpz_class n = nm.value;
    cf::NonceReducer reducer;
    cf::MakeNonceReducer(nm.limbs.data(), &reducer);
    const mpz_class mu = top / n;
    for (int round = 0; round < 100; ++round) {
      mpz_class x = cftest::BytesToMpz(cftest::RandomBytes(rng, 40).data(), 40);
      if (round % 2 == 1) x |= cftest::Pow2(128) - 1;
      const mpz_class estimate = ((x >> 128) * mu) >> 192;
      if (x / n - estimate == 2) ++two_short;
      const auto bytes = cftest::MpzToBytes(x, 40);
      std::uint8_t got[18];
      cf::ReduceNonceWords(reducer, bytes.data(), got);
      ASSERT_EQ(cftest::BytesToMpz(got, 18), cftest::Mod(x, n) + 1) << "N " << n << ", X " << x;
    }
  }
  EXPECT_GT(two_short, 0) << "no case needed both subtractions";
}

TEST(MpSubtractGmp, DifferenceModuloR) {
  std::mt19937 rng(13);
  for (std::int16_t n : kCounts) {
    const mpz_class r = cftest::Pow2(16u * static_cast<unsigned>(n));
    for (int round = 0; round < 300; ++round) {
      Limbs t = cftest::RandomLimbs(rng, n);
      const Limbs s = cftest::RandomLimbs(rng, n);
      const mpz_class want = cftest::Mod(ToMpz(t) - ToMpz(s), r);
      cf::MpSubtract(t.data(), s.data(), n);
      ASSERT_EQ(ToMpz(t), want);
    }
  }
}

// ---------------------------------------------------------------------------
// Simultaneous exponentiation on random groups: any odd 32-limb modulus, a
// random base g whose fixed-base table holds B_j^(2i+1)*R with B_j =
// g^(2^(24j)), and six random variable bases. Some entries are stored as
// their value plus P, below R, as the built-in table may do.

class MultiExpGmp : public ::testing::Test {
 protected:
  void Build(unsigned seed, std::uint16_t top_min) {
    std::mt19937 rng(seed);
    m_ = MakeModulus(rng, 32, top_min);
    g_ = cftest::Mod(ToMpz(cftest::RandomLimbs(rng, 32)), m_.value);
    for (int j = 0; j < 6; ++j) {
      const mpz_class b =
          cftest::PowMod(g_, cftest::Pow2(24u * static_cast<unsigned>(j)), m_.value);
      for (int i = 0; i < 8; ++i) Store(fixed_[j][i], cftest::PowMod(b, 2 * i + 1, m_.value), rng);
      v_[j] = cftest::Mod(ToMpz(cftest::RandomLimbs(rng, 32)), m_.value);
      Store(variable_[2 * j], v_[j], rng);
      Store(variable_[2 * j + 1], cftest::PowMod(v_[j], 3, m_.value), rng);
    }
  }

  // entry := value*R mod P, or that plus P when it stays below R (one time
  // in four).
  void Store(std::uint16_t* entry, const mpz_class& value, std::mt19937& rng) const {
    mpz_class e = cftest::Mod(value * m_.r, m_.value);
    if (rng() % 4 == 0 && e + m_.value < m_.r) e += m_.value;
    const Limbs l = FromMpz(e, 32);
    for (int k = 0; k < 32; ++k) entry[k] = l[static_cast<std::size_t>(k)];
  }

  // R * g^first * prod V_j^(y_j) mod P.
  mpz_class Expected(const std::uint8_t* first, const std::uint8_t* second) const {
    mpz_class want =
        cftest::Mod(m_.r * cftest::PowMod(g_, cftest::BytesToMpz(first, 18), m_.value), m_.value);
    for (int j = 0; j < 6; ++j) {
      const mpz_class y = cftest::BytesToMpz(second + 3 * j, 3);
      want = cftest::Mod(want * cftest::PowMod(v_[j], y, m_.value), m_.value);
    }
    return want;
  }

  mpz_class Run(const std::uint8_t* first, const std::uint8_t* second) const {
    std::uint16_t out[32];
    cf::MpMultiExpGroup(out, first, variable_, second, m_.limbs.data(), m_.mont, fixed_);
    return ToMpz(out, 32);
  }

  Modulus m_;
  mpz_class g_;
  mpz_class v_[6];
  std::uint16_t fixed_[6][8][32] = {};
  std::uint16_t variable_[12][32] = {};
};

TEST_F(MultiExpGmp, CongruentToTheProductOfPowers) {
  std::mt19937 rng(14);
  for (unsigned seed = 0; seed < 6; ++seed) {
    Build(20 + seed, seed % 2 == 0 ? 1 : 0x8000);
    std::vector<std::pair<std::vector<std::uint8_t>, std::vector<std::uint8_t>>> cases;
    const std::vector<std::uint8_t> zero(18, 0);
    const std::vector<std::uint8_t> ones(18, 0xFF);
    std::vector<std::uint8_t> top_bits(18, 0);
    for (int j = 0; j < 6; ++j) top_bits[static_cast<std::size_t>(3 * j + 2)] = 0x80;
    cases.emplace_back(ones, ones);
    cases.emplace_back(ones, zero);
    cases.emplace_back(zero, ones);
    cases.emplace_back(top_bits, top_bits);
    for (int round = 0; round < 40; ++round) {
      cases.emplace_back(cftest::RandomBytes(rng, 18), cftest::RandomBytes(rng, 18));
    }
    for (const auto& [first, second] : cases) {
      ASSERT_EQ(cftest::Mod(Run(first.data(), second.data()), m_.value),
                Expected(first.data(), second.data()))
          << "seed " << seed;
    }
  }
}

TEST_F(MultiExpGmp, BothZeroIsRModPFullyReduced) {
  for (unsigned seed = 0; seed < 4; ++seed) {
    Build(40 + seed, seed % 2 == 0 ? 1 : 0x8000);
    const std::uint8_t zero[18] = {};
    EXPECT_EQ(Run(zero, zero), cftest::Mod(m_.r, m_.value)) << "seed " << seed;
  }
}

}  // namespace
