// Pinned outputs of the arithmetic: Montgomery products modulo P, Q and the
// seal modulus (operands and results in [M, R) included), and the Schnorr
// commitment, response and recommitment. The files were made once from the
// 16-bit arithmetic; every kernel and every target must keep them, so each
// test runs once per kernel set available.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "mp/mont_kernel.h"
#include "mp/mp.h"
#include "mp/params.h"
#include "mp/schnorr.h"
#include "support/hex.h"
#include "support/variants.h"
#include "support/vectors.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// The arguments MpMontMul needs for one modulus. m points into the parameter tables and is not
// owned, and n counts 16-bit limbs, not bytes.
struct Modulus {
  const std::uint16_t* m;
  std::uint16_t mont;
  std::int16_t n;
};

// Maps the name in a record to its parameters. An unknown name throws, so a misspelt record cannot
// be checked against the wrong modulus.
Modulus ModulusNamed(const std::string& name) {
  if (name == "P") return {cf::kGroupP, cf::kGroupPMont, cf::kGroupLimbs};
  if (name == "Q") return {cf::kGroupQ, cf::kGroupQMont, cf::kOrderLimbs};
  if (name == "S") return {cf::kSealModulus, cf::kSealMont, cf::kSealLimbs};
  throw std::runtime_error("unknown modulus " + name);
}

// Two bytes make one limb, so 18 bytes give 9 limbs. The byte count must be even, because the
// vector is sized by halving it while MpFromBytes is given the full count.
std::vector<std::uint16_t> Limbs(const Bytes& bytes) {
  std::vector<std::uint16_t> out(bytes.size() / 2);
  cf::MpFromBytes(bytes.data(), static_cast<std::int16_t>(bytes.size()), out.data());
  return out;
}

Bytes ToBytes(const std::vector<std::uint16_t>& limbs) {
  Bytes out(2 * limbs.size());
  cf::MpToBytes(limbs.data(), static_cast<std::int16_t>(out.size()), out.data());
  return out;
}

TEST(MpVectors, MontgomeryProducts) {
  const auto records = cftest::LoadVectors("mont_products.txt");
  cftest::ForEachVariant(cf::MpKernelFamily(), [&](std::size_t) {
    // Declared inside the lambda, so the tallies start from zero for each kernel set.
    int seen[3] = {};
    for (const auto& rec : records) {
      const Modulus mod = ModulusNamed(rec.Text("modulus"));
      const auto a = Limbs(rec.Bytes("a"));
      const auto b = Limbs(rec.Bytes("b"));
      // MpMontMul gets bare pointers and n, so both operands must have exactly n limbs. A failed
      // ASSERT returns from the lambda before the call could read past a vector.
      ASSERT_EQ(a.size(), static_cast<std::size_t>(mod.n)) << rec.where();
      ASSERT_EQ(b.size(), a.size()) << rec.where();
      std::vector<std::uint16_t> r(a.size());
      cf::MpMontMul(a.data(), b.data(), r.data(), mod.m, mod.mont, mod.n);
      // The result is compared as it comes, without a final reduction: a value that is merely
      // congruent modulo m fails.
      EXPECT_EQ(cftest::ToHex(ToBytes(r)), cftest::ToHex(rec.Bytes("r"))) << rec.where();
      // The limb count alone tells the moduli apart, so this tally relies on the three counts
      // being different.
      ++seen[mod.n == cf::kGroupLimbs ? 0 : mod.n == cf::kOrderLimbs ? 1 : 2];
    }
    // Without a minimum, an empty or truncated file would pass with nothing compared.
    for (int count : seen) EXPECT_GT(count, 40);
  });
}

TEST(MpVectors, SchnorrOperations) {
  const auto records = cftest::LoadVectors("schnorr.txt");
  cftest::ForEachVariant(cf::MpKernelFamily(), [&](std::size_t) {
    int seen = 0;
    for (const auto& rec : records) {
      const std::string op = rec.Text("op");
      if (op == "commit") {
        const Bytes k = rec.Bytes("k");
        // 18 bytes are the 144 bits of an exponent. SchnorrCommit takes no length, so it is
        // checked first.
        ASSERT_EQ(k.size(), 18u) << rec.where();
        std::uint8_t r[64];
        cf::SchnorrCommit(k.data(), r);
        EXPECT_EQ(cftest::ToHex(r, sizeof r), cftest::ToHex(rec.Bytes("r"))) << rec.where();
      } else if (op == "respond") {
        const Bytes x = rec.Bytes("x"), k = rec.Bytes("k"), e = rec.Bytes("e");
        ASSERT_EQ(x.size(), 18u) << rec.where();
        ASSERT_EQ(k.size(), 18u) << rec.where();
        ASSERT_EQ(e.size(), 9u) << rec.where();
        std::uint8_t s[18];
        cf::SchnorrRespond(x.data(), k.data(), e.data(), s);
        // The exact bytes are pinned, so a response that differs by Q fails even though it would
        // recompute the same commitment.
        EXPECT_EQ(cftest::ToHex(s, sizeof s), cftest::ToHex(rec.Bytes("s"))) << rec.where();
      } else if (op == "recommit") {
        const Bytes s = rec.Bytes("s"), e = rec.Bytes("e");
        const Bytes y0 = rec.Bytes("y0"), y1 = rec.Bytes("y1"), y2 = rec.Bytes("y2");
        ASSERT_EQ(s.size(), 18u) << rec.where();
        ASSERT_EQ(e.size(), 9u) << rec.where();
        ASSERT_TRUE(y0.size() == 64 && y1.size() == 64 && y2.size() == 64) << rec.where();
        std::uint8_t v[64];
        cf::SchnorrRecommit(s.data(), e.data(), y0.data(), y1.data(), y2.data(), v);
        EXPECT_EQ(cftest::ToHex(v, sizeof v), cftest::ToHex(rec.Bytes("v"))) << rec.where();
      } else {
        // FAIL also returns from the lambda, so an unrecognised record is neither skipped nor
        // counted.
        FAIL() << rec.where() << ": unknown op " << op;
      }
      ++seen;
    }
    // Counts the records of all three operations together.
    EXPECT_GT(seen, 20);
  });
}

}  // namespace
