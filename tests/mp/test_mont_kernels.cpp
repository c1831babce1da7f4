// Every Montgomery kernel this build and processor can run against the 16-bit
// code, which is the reference: random and edge operands (0, 1, M - 1, M,
// values in [M, R), R - 1), moduli of every shape, aliasing, and what a kernel
// leaves on the stack. Also run with CFCRYPT_PORTABLE=1 (see CMakeLists.txt).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "mp/mont_kernel.h"
#include "mp/mp.h"
#include "mp/mp_core.h"
#include "mp/params.h"
#include "mp_test_util.h"
#include "platform/cpu.h"
#include "support/stack_probe.h"
#include "support/variants.h"

namespace {

using cftest::Limbs;

struct Modulus {
  Limbs m;
  std::uint16_t mont;
};

Modulus Fixed(const std::uint16_t* m, std::int16_t n, std::uint16_t mont) {
  return {Limbs(m, m + n), mont};
}

Modulus Random(std::mt19937& rng, int n, std::uint16_t top_min) {
  Limbs m = cftest::RandomModulus(rng, n, top_min);
  return {m, cf::MpMontConstant<std::uint16_t>(m[0])};
}

// (x + k) mod R, k small.
Limbs Plus(Limbs x, std::uint16_t k) {
  std::uint32_t carry = k;
  for (auto& limb : x) {
    carry += limb;
    limb = static_cast<std::uint16_t>(carry);
    carry >>= 16;
  }
  return x;
}

// 0, 1, M - 1, M, M + 1, R - M, R - 1 and a random value in [M, R) when
// there is room above M.
std::vector<Limbs> Edges(const Limbs& m, std::mt19937& rng) {
  const std::size_t n = m.size();
  const Limbs zero(n, 0);
  Limbs neg_m = zero;
  cf::mpcore::SubBorrow<std::uint16_t>(neg_m.data(), m.data(), static_cast<std::int16_t>(n));
  std::vector<Limbs> edges = {zero,       Plus(zero, 1), Plus(m, 0xFFFF), m,
                              Plus(m, 1), neg_m,         Limbs(n, 0xFFFF)};
  for (int tries = 0; tries < 64; ++tries) {
    const Limbs v = cftest::RandomLimbs(rng, static_cast<int>(n));
    if (cf::mpcore::Compare<std::uint16_t>(v.data(), m.data(), static_cast<std::int16_t>(n)) >= 0) {
      edges.push_back(v);
      break;
    }
  }
  return edges;
}

// Each test runs with its set in use.
class MontKernels : public cftest::VariantTest<cf::MpKernelFamily> {
 protected:
  static const cf::MontKernelSet& Set() { return cf::MpKernelSetAt(GetParam()); }

  // The kernel's product of a and b, in every aliasing, against the 16-bit code.
  static void Check(cf::MontKernel kernel, const Modulus& mod, const Limbs& a, const Limbs& b) {
    const auto n = static_cast<std::int16_t>(mod.m.size());
    std::uint64_t wide = 0;
    ASSERT_TRUE(cf::WideMontConstant(mod.m.data(), mod.mont, &wide));
    Limbs want(a.size());
    cf::mpcore::MontMul<std::uint16_t>(a.data(), b.data(), want.data(), mod.m.data(), mod.mont, n);
    Limbs got(a.size(), 0xA5A5);
    kernel(a.data(), b.data(), got.data(), mod.m.data(), wide);
    ASSERT_EQ(got, want);
    Limbs x = a;
    kernel(x.data(), b.data(), x.data(), mod.m.data(), wide);
    ASSERT_EQ(x, want) << "result = a";
    x = b;
    kernel(a.data(), x.data(), x.data(), mod.m.data(), wide);
    ASSERT_EQ(x, want) << "result = b";
    Limbs square(a.size());
    cf::mpcore::MontMul<std::uint16_t>(a.data(), a.data(), square.data(), mod.m.data(), mod.mont,
                                       n);
    x = a;
    kernel(x.data(), x.data(), x.data(), mod.m.data(), wide);
    ASSERT_EQ(x, square) << "squaring in place";
  }

  static void CheckModuli(cf::MontKernel kernel, const std::vector<Modulus>& moduli,
                          std::mt19937& rng, int rounds) {
    for (std::size_t k = 0; k < moduli.size(); ++k) {
      const Modulus& mod = moduli[k];
      const int n = static_cast<int>(mod.m.size());
      const std::vector<Limbs> edges = Edges(mod.m, rng);
      for (const Limbs& a : edges) {
        for (const Limbs& b : edges) {
          Check(kernel, mod, a, b);
          Check(kernel, mod, a, cftest::RandomLimbs(rng, n));
          ASSERT_FALSE(::testing::Test::HasFatalFailure()) << "modulus " << k << ", edges";
        }
      }
      for (int round = 0; round < rounds; ++round) {
        Check(kernel, mod, cftest::RandomLimbs(rng, n), cftest::RandomLimbs(rng, n));
        ASSERT_FALSE(::testing::Test::HasFatalFailure()) << "modulus " << k << ", round " << round;
      }
    }
  }

  // The built-in modulus, then moduli near R (few results in [M, R)), near
  // R/2 (many, and frequent corrections) and far below R.
  static std::vector<Modulus> Moduli(const Modulus& builtin, int n, std::mt19937& rng) {
    return {builtin, Random(rng, n, 0xFFF0), Random(rng, n, 0x8000), Random(rng, n, 1),
            Random(rng, n, 1)};
  }
};

TEST_P(MontKernels, Product512AgreesWithSixteenBitLimbs) {
  std::mt19937 rng(512);
  CheckModuli(Set().mul512, Moduli(Fixed(cf::kGroupP, 32, cf::kGroupPMont), 32, rng), rng, 2000);
}

TEST_P(MontKernels, Product160AgreesWithSixteenBitLimbs) {
  std::mt19937 rng(160);
  CheckModuli(Set().mul160, Moduli(Fixed(cf::kSealModulus, 10, cf::kSealMont), 10, rng), rng, 2000);
}

// The reduction: values below M, M itself and its multiples (which give
// exactly M), R - 1 and random values, in place.
TEST_P(MontKernels, Reduce512AgreesWithSixteenBitLimbs) {
  std::mt19937 rng(1512);
  for (const Modulus& mod : Moduli(Fixed(cf::kGroupP, 32, cf::kGroupPMont), 32, rng)) {
    std::uint64_t wide = 0;
    ASSERT_TRUE(cf::WideMontConstant(mod.m.data(), mod.mont, &wide));
    std::vector<Limbs> values = Edges(mod.m, rng);
    Limbs twice = mod.m;  // 2M, a multiple of M, when below R
    std::uint32_t carry = 0;
    for (std::size_t i = 0; i < twice.size(); ++i) {
      carry += 2u * mod.m[i];
      twice[i] = static_cast<std::uint16_t>(carry);
      carry >>= 16;
    }
    if (carry == 0) values.push_back(twice);
    for (int round = 0; round < 500; ++round) values.push_back(cftest::RandomLimbs(rng, 32));
    for (const Limbs& v : values) {
      Limbs want = v;
      cf::mpcore::MontReduce<std::uint16_t>(want.data(), mod.m.data(), mod.mont, 32);
      Limbs got = v;
      Set().reduce512(got.data(), mod.m.data(), wide);
      ASSERT_EQ(got, want);
    }
  }
}

// MpMontMul and MpMontReduce with this set in use: the sizes that tile go to
// the kernel, every other count and any constant that is not -M^-1 mod 2^16
// to the 16-bit code.
TEST_P(MontKernels, MpMontMulDispatchKeepsEveryCount) {
  std::mt19937 rng(7);
  for (int n : {1, 2, 4, 9, 10, 16, 31, 32}) {
    const Modulus mod = Random(rng, n, 0x8000);
    for (int round = 0; round < 50; ++round) {
      const Limbs a = cftest::RandomLimbs(rng, n), b = cftest::RandomLimbs(rng, n);
      // A right constant, then a wrong one, which must still give the 16-bit
      // code's result for that constant.
      for (std::uint16_t mont : {mod.mont, static_cast<std::uint16_t>(mod.mont ^ 2u)}) {
        const auto count = static_cast<std::int16_t>(n);
        Limbs want(a.size()), got(a.size());
        cf::mpcore::MontMul<std::uint16_t>(a.data(), b.data(), want.data(), mod.m.data(), mont,
                                           count);
        cf::MpMontMul(a.data(), b.data(), got.data(), mod.m.data(), mont, count);
        ASSERT_EQ(got, want) << "n = " << n << ", mont " << mont;
        want = a;
        cf::mpcore::MontReduce<std::uint16_t>(want.data(), mod.m.data(), mont, count);
        got = a;
        cf::MpMontReduce(got.data(), mod.m.data(), mont, count);
        ASSERT_EQ(got, want) << "reduce, n = " << n << ", mont " << mont;
      }
    }
  }
}

// The accumulator ends holding the product, which may be secret: no 4 bytes
// of it, nor of the operands, may stay in the stack below the caller. The
// probe stays below 4 KiB: on Windows a larger frame starts with a
// stack-probing call that pushes the caller's scratch registers (which may
// still hold a limb) into the very area it then reads.
using Probe = cftest::StackProbe<3072>;

// The product's bytes, made in a frame of its own: the registers that held
// them are not the test's, so no callee's prologue saves them into the
// probed area.
__attribute__((noinline)) std::vector<std::uint8_t> ProductBytes(const Limbs& a, const Limbs& b,
                                                                 const std::uint16_t* m,
                                                                 std::uint16_t mont) {
  Limbs product(a.size());
  cf::MpMontMul(a.data(), b.data(), product.data(), m, mont, static_cast<std::int16_t>(a.size()));
  std::vector<std::uint8_t> bytes(2 * a.size());
  std::memcpy(bytes.data(), product.data(), bytes.size());
  return bytes;
}

TEST_P(MontKernels, LeavesNoProductOrOperandOnTheStack) {
  std::mt19937 rng(99);
  const std::pair<const std::uint16_t*, std::int16_t> moduli[] = {{cf::kGroupP, 32},
                                                                  {cf::kSealModulus, 10}};
  for (const auto& [m, n] : moduli) {
    const std::uint16_t mont = n == 32 ? cf::kGroupPMont : cf::kSealMont;
    const Limbs a = cftest::RandomLimbs(rng, n), b = cftest::RandomLimbs(rng, n);
    const std::vector<std::uint8_t> secret = ProductBytes(a, b, m, mont);

    Limbs out(a.size());
    Probe::Clear();
    cf::MpMontMul(a.data(), b.data(), out.data(), m, mont, n);
    Probe::Snapshot();
    EXPECT_LT(Probe::LongestRun(secret.data(), secret.size()), 4u) << "n = " << n;
    // Nor the operands (an exponentiation's accumulator is one), which a
    // kernel may copy into scratch of its own.
    for (const Limbs* x : {&a, &b}) {
      const auto* bytes = reinterpret_cast<const std::uint8_t*>(x->data());
      EXPECT_LT(Probe::LongestRun(bytes, 2 * x->size()), 4u) << "operand, n = " << n;
    }
    std::vector<std::uint8_t> got(secret.size());
    std::memcpy(got.data(), out.data(), got.size());
    EXPECT_EQ(got, secret);
  }
}

INSTANTIATE_TEST_SUITE_P(Available, MontKernels,
                         ::testing::ValuesIn(cftest::AvailableVariants(cf::MpKernelFamily())),
                         MontKernels::Name);

// The 16-bit set is the family's first, and with the portable code forced it
// is the one in use: MpMontMul then runs the 16-bit code (the pick itself is
// tested for every family in tests/platform/test_variants.cpp).
TEST(MontKernelPick, SixteenBitSetComesFirst) {
  EXPECT_STREQ(cf::MpKernelFamily().variants[0].name, "16-bit");
  EXPECT_EQ(cf::MpKernelSetAt(0).mul512, &cf::MontMul512Limb16);
  if (cf::PortableForced()) {
    EXPECT_EQ(&cf::MpKernels(), &cf::MpKernelSetAt(0));
  }
}

}  // namespace
