// The word arithmetic modulo Q and the seal modulus (mp/mont_split.h)
// against the 16-bit code: products with R = 2^144 and 2^160, the addition
// modulo Q and the nonce's reduction, on edge and random operands and
// moduli of every bit length that matters. tests/mp/test_mp_gmp.cpp checks
// the same functions against GMP.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "mp/mont_kernel.h"
#include "mp/mont_split.h"
#include "mp/mp.h"
#include "mp/mp_core.h"
#include "mp/params.h"
#include "mp/schnorr.h"
#include "mp_test_util.h"

namespace {

using cftest::Limbs;
using Bytes = std::vector<std::uint8_t>;

Limbs Plus(Limbs x, std::uint16_t k) {
  std::uint32_t carry = k;
  for (auto& limb : x) {
    carry += limb;
    limb = static_cast<std::uint16_t>(carry);
    carry >>= 16;
  }
  return x;
}

Limbs Negated(const Limbs& m) {
  Limbs neg(m.size(), 0);
  cf::mpcore::SubBorrow<std::uint16_t>(neg.data(), m.data(), static_cast<std::int16_t>(m.size()));
  return neg;
}

// 0, 1, M - 1, M, M + 1, R - M, R - 1, and random values.
std::vector<Limbs> Operands(const Limbs& m, std::mt19937& rng) {
  const Limbs zero(m.size(), 0);
  std::vector<Limbs> v = {zero,       Plus(zero, 1), Plus(m, 0xFFFF),        m,
                          Plus(m, 1), Negated(m),    Limbs(m.size(), 0xFFFF)};
  for (int i = 0; i < 3; ++i) v.push_back(cftest::RandomLimbs(rng, static_cast<int>(m.size())));
  return v;
}

// An odd modulus of n limbs with exactly `bits` significant bits.
Limbs ModulusOfBits(std::mt19937& rng, int n, int bits) {
  Limbs m = cftest::RandomLimbs(rng, n);
  for (int i = bits; i < 16 * n; ++i) m[static_cast<std::size_t>(i / 16)] &= ~(1u << (i % 16));
  m[static_cast<std::size_t>((bits - 1) / 16)] |= 1u << ((bits - 1) % 16);
  m[0] |= 1;
  return m;
}

struct Case {
  const char* name;
  int n;
  void (*kernel)(const std::uint16_t*, const std::uint16_t*, std::uint16_t*, const std::uint16_t*,
                 std::uint64_t) noexcept;
  Limbs builtin;
};

TEST(MontSplit, ProductsAgreeWithSixteenBitLimbs) {
  std::mt19937 rng(28);
  const Case cases[] = {
      {"R = 2^144", cf::kOrderLimbs, cf::MontMul144Words,
       Limbs(cf::kGroupQ, cf::kGroupQ + cf::kOrderLimbs)},
      {"R = 2^160", cf::kSealLimbs, cf::MontMul160Words,
       Limbs(cf::kSealModulus, cf::kSealModulus + cf::kSealLimbs)},
  };
  for (const Case& c : cases) {
    // The built-in modulus; one near R (few results in [M, R)), one just
    // above R/2 (many corrections), one far below R.
    const std::vector<Limbs> moduli = {c.builtin, ModulusOfBits(rng, c.n, 16 * c.n),
                                       ModulusOfBits(rng, c.n, 16 * c.n - 1),
                                       ModulusOfBits(rng, c.n, 16 * c.n - 40)};
    for (const Limbs& m : moduli) {
      const auto mont = cf::MpMontConstant<std::uint16_t>(m[0]);
      std::uint64_t wide = 0;
      ASSERT_TRUE(cf::WideMontConstant(m.data(), mont, &wide));
      std::vector<Limbs> ops = Operands(m, rng);
      for (int i = 0; i < 300; ++i) ops.push_back(cftest::RandomLimbs(rng, c.n));
      for (std::size_t i = 0; i < ops.size(); ++i) {
        for (std::size_t j = i < 10 ? 0 : i; j < (i < 10 ? ops.size() : i + 1); ++j) {
          const Limbs& a = ops[i];
          const Limbs& b = ops[j];
          Limbs want(a.size());
          cf::mpcore::MontMul<std::uint16_t>(a.data(), b.data(), want.data(), m.data(), mont,
                                             static_cast<std::int16_t>(c.n));
          Limbs got(a.size(), 0xA5A5);
          c.kernel(a.data(), b.data(), got.data(), m.data(), wide);
          ASSERT_EQ(got, want) << c.name << ", operands " << i << " and " << j;
          Limbs x = a;
          c.kernel(x.data(), x.data(), x.data(), m.data(), wide);
          cf::mpcore::MontMul<std::uint16_t>(a.data(), a.data(), want.data(), m.data(), mont,
                                             static_cast<std::int16_t>(c.n));
          ASSERT_EQ(x, want) << c.name << ", squaring in place, operand " << i;
        }
      }
    }
  }
}

TEST(MontSplit, AdditionModQAgreesWithSixteenBitLimbs) {
  // Moduli of 144 bits down to 129 (the masked subtractions: shift 0 to 15)
  // besides Q (142 bits), with sums on both sides of R.
  std::mt19937 rng(29);
  std::vector<Limbs> moduli = {Limbs(cf::kGroupQ, cf::kGroupQ + cf::kOrderLimbs)};
  for (int bits : {144, 143, 137, 129}) moduli.push_back(ModulusOfBits(rng, 9, bits));
  for (const Limbs& m : moduli) {
    std::vector<Limbs> ops = Operands(m, rng);
    for (int i = 0; i < 200; ++i) ops.push_back(cftest::RandomLimbs(rng, 9));
    for (std::size_t i = 0; i < ops.size(); ++i) {
      for (std::size_t j = 0; j < ops.size(); j += (i < 10 ? 1 : 37)) {
        Bytes k(18);
        std::memcpy(k.data(), ops[j].data(), 18);
        Limbs want = ops[i];
        cf::MpAddBytesMod(want.data(), k.data(), 18, m.data(), 9);
        Limbs got = ops[i];
        cf::AddBytesMod144Words(got.data(), k.data(), m.data());
        ASSERT_EQ(got, want) << "operands " << i << " and " << j;
      }
    }
  }
}

TEST(MontSplit, NonceReductionAgreesWithSixteenBitLimbs) {
  Limbs n(cf::kGroupQ, cf::kGroupQ + cf::kOrderLimbs);
  n[0] = static_cast<std::uint16_t>(n[0] - 1);
  cf::NonceReducer reducer;
  cf::MakeNonceReducer(n.data(), &reducer);
  std::mt19937 rng(30);
  // 0, all ones, and multiples of N around the top of the range, where
  // Barrett's estimate is furthest off.
  std::vector<Bytes> xs = {Bytes(40, 0), Bytes(40, 0xFF)};
  for (int i = 0; i < 2000; ++i) xs.push_back(cftest::RandomBytes(rng, 40));
  for (int i = 0; i < 200; ++i) {
    // X = N * f + d for a random f of 178 bits and d in {-1, 0, 1}.
    const Bytes f = cftest::RandomBytes(rng, 22);
    std::vector<std::uint32_t> x(40, 0);
    for (std::size_t a = 0; a < f.size(); ++a) {
      for (std::size_t b = 0; b < 18; ++b) {
        const auto nb = static_cast<std::uint8_t>(n[b / 2] >> (8 * (b % 2)));
        x[a + b] += static_cast<std::uint32_t>(f[a]) * nb;
      }
    }
    Bytes bytes(40, 0);
    std::uint32_t carry = 0;
    for (std::size_t b = 0; b < 40; ++b) {
      carry += x[b];
      bytes[b] = static_cast<std::uint8_t>(carry);
      carry >>= 8;
    }
    xs.push_back(bytes);
    Bytes less = bytes;
    for (auto& byte : less) {
      if (byte-- != 0) break;
    }
    xs.push_back(less);
    Bytes more = bytes;
    for (auto& byte : more) {
      if (++byte != 0) break;
    }
    xs.push_back(more);
  }
  for (std::size_t i = 0; i < xs.size(); ++i) {
    std::uint8_t want[18];
    std::uint8_t got[18];
    cf::SchnorrReduceNonce(xs[i].data(), want);
    cf::ReduceNonceWords(reducer, xs[i].data(), got);
    ASSERT_EQ(0, std::memcmp(got, want, 18)) << "input " << i;
  }
}

}  // namespace
