// Schnorr operations and the seal transform with the built-in parameters,
// checked against GMP: the commitment is g^k, the public numbers are the
// powers of g^(-x'), the response and the seal are the exact values of their
// Montgomery steps.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <utility>
#include <vector>

#include "gmp_bridge.h"
#include "keys/pubkey.h"
#include "keys/seal.h"
#include "mp/params.h"
#include "mp/schnorr.h"
#include "mp_test_util.h"

namespace {

using cftest::BytesToMpz;
using cftest::Mod;
using cftest::PowMod;
using cftest::ToMpz;
using Bytes = std::vector<std::uint8_t>;

class SchnorrGmp : public ::testing::Test {
 protected:
  SchnorrGmp()
      : p_(ToMpz(cf::kGroupP, 32)),
        q_(ToMpz(cf::kGroupQ, 9)),
        r_(cftest::Pow2(512)),
        rq_(cftest::Pow2(144)),
        // Entry [0][0] is g*R mod P.
        g_(Mod(ToMpz(cf::kFixedBase[0][0], 32) * cftest::Inverse(r_, p_), p_)) {}

  // y = g^(-x') with x' = x * 2^-144 mod Q.
  mpz_class PublicValue(const Bytes& x) const {
    const mpz_class xp = Mod(BytesToMpz(x.data(), 18) * cftest::Inverse(rq_, q_), q_);
    return PowMod(g_, Mod(-xp, q_), p_);
  }

  mpz_class p_, q_, r_, rq_, g_;
  std::mt19937 rng_{40};
};

TEST_F(SchnorrGmp, CommitmentIsGToTheNonce) {
  ASSERT_EQ(PowMod(g_, q_, p_), 1) << "g has order Q";
  for (int round = 0; round < 30; ++round) {
    Bytes k = cftest::RandomBytes(rng_, 18);
    if (round == 0) k.assign(18, 0xFF);
    Bytes r(64);
    cf::SchnorrCommit(k.data(), r.data());
    ASSERT_EQ(BytesToMpz(r.data(), 64), PowMod(g_, BytesToMpz(k.data(), 18), p_));
  }
}

// Entry [j][d] of the comb table is g^(d * 2^(width * j)) * R mod P, fully
// reduced, entry [j][0] R mod P itself.
TEST_F(SchnorrGmp, CombTableHoldsThePowersOfG) {
  for (int j = 0; j < cf::kCombBases; ++j) {
    const mpz_class base = PowMod(g_, cftest::Pow2(static_cast<unsigned>(cf::kCombWidth * j)), p_);
    for (int d = 0; d < cf::kCombEntries; ++d) {
      const mpz_class want = Mod(PowMod(base, d, p_) * r_, p_);
      ASSERT_EQ(ToMpz(cf::kCombTable[j][d], 32), want) << "entry [" << j << "][" << d << "]";
    }
  }
}

TEST_F(SchnorrGmp, PublicNumbersArePowersOfY) {
  for (int round = 0; round < 10; ++round) {
    const Bytes x = cftest::RandomBytes(rng_, 18);
    Bytes y0(64), y1(64), y2(64);
    cf::SchnorrPublicNumbers(x.data(), y0.data(), y1.data(), y2.data());
    const mpz_class y = PublicValue(x);
    EXPECT_EQ(BytesToMpz(y0.data(), 64), Mod(y * r_, p_));
    EXPECT_EQ(BytesToMpz(y1.data(), 64), Mod(PowMod(y, cftest::Pow2(24), p_) * r_, p_));
    EXPECT_EQ(BytesToMpz(y2.data(), 64), Mod(PowMod(y, cftest::Pow2(48), p_) * r_, p_));
  }
}

// s is MontMul(e, x) modulo Q followed by AddBytesMod of k, exactly: these
// bytes are visible in every signature.
TEST_F(SchnorrGmp, ResponseIsExact) {
  std::vector<Bytes> xs = {Bytes(18, 0xFF), Bytes(18, 0)};
  for (int round = 0; round < 200; ++round) xs.push_back(cftest::RandomBytes(rng_, 18));
  for (const auto& x : xs) {
    const Bytes k = cftest::RandomBytes(rng_, 18);
    const Bytes e = cftest::RandomBytes(rng_, 9);
    Bytes s(18);
    cf::SchnorrRespond(x.data(), k.data(), e.data(), s.data());
    const mpz_class ex =
        cftest::ExactMontMul(BytesToMpz(e.data(), 9), BytesToMpz(x.data(), 18), q_, rq_);
    const mpz_class want = cftest::ExactAddMod(ex, BytesToMpz(k.data(), 18), q_, rq_);
    ASSERT_EQ(BytesToMpz(s.data(), 18), want);
    const mpz_class xp = Mod(BytesToMpz(x.data(), 18) * cftest::Inverse(rq_, q_), q_);
    ASSERT_EQ(Mod(want, q_), Mod(BytesToMpz(k.data(), 18) + BytesToMpz(e.data(), 9) * xp, q_));
  }
}

// v = g^s * y^e for any s and e, including values no signer produces.
TEST_F(SchnorrGmp, RecommitmentIsGToSTimesYToE) {
  for (int round = 0; round < 20; ++round) {
    const Bytes x = cftest::RandomBytes(rng_, 18);
    Bytes y0(64), y1(64), y2(64);
    cf::SchnorrPublicNumbers(x.data(), y0.data(), y1.data(), y2.data());
    const Bytes s = round == 0 ? Bytes(18, 0xFF) : cftest::RandomBytes(rng_, 18);
    const Bytes e = round == 0 ? Bytes(9, 0xFF) : cftest::RandomBytes(rng_, 9);
    Bytes v(64);
    cf::SchnorrRecommit(s.data(), e.data(), y0.data(), y1.data(), y2.data(), v.data());
    const mpz_class want = Mod(PowMod(g_, BytesToMpz(s.data(), 18), p_) *
                                   PowMod(PublicValue(x), BytesToMpz(e.data(), 9), p_),
                               p_);
    ASSERT_EQ(BytesToMpz(v.data(), 64), want);
  }
}

// The built-in key's comb: made from the numbers the key's record holds,
// entry [6i + j][d] = (Y_i / R)^(d * 16^j) * R mod P, fully reduced; and
// verification with those numbers gives g^s * y^e for edge and random s, e.
TEST_F(SchnorrGmp, BuiltinKeyCombHoldsThePowersOfItsNumbers) {
  if (cf::kBuiltinKeySize == 0) {
    EXPECT_EQ(cf::kKeyCombTable, nullptr);
    return;
  }
  ASSERT_NE(cf::kKeyCombTable, nullptr);
  cf::PublicKey key{};
  ASSERT_EQ(cf::LoadPublicKey(&key, cf::kBuiltinKey, nullptr), cf::kOk);
  mpz_class y[3];
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(std::memcmp(cf::kKeyCombNumbers[i], key.public_numbers[i], 64), 0) << "Y" << i;
    y[i] = Mod(BytesToMpz(key.public_numbers[i], 64) * cftest::Inverse(r_, p_), p_);
  }
  for (int j = 0; j < cf::kKeyCombBases; ++j) {
    const mpz_class base = PowMod(y[j / 6], cftest::Pow2(static_cast<unsigned>(4 * (j % 6))), p_);
    for (int d = 0; d < cf::kCombEntries; ++d) {
      const mpz_class want = Mod(PowMod(base, d, p_) * r_, p_);
      ASSERT_EQ(ToMpz(cf::kKeyCombTable[j][d], 32), want) << "entry [" << j << "][" << d << "]";
    }
  }
  std::vector<std::pair<Bytes, Bytes>> cases = {{Bytes(18, 0), Bytes(9, 0)},
                                                {Bytes(18, 0xFF), Bytes(9, 0xFF)}};
  for (int round = 0; round < 20; ++round)
    cases.emplace_back(cftest::RandomBytes(rng_, 18), cftest::RandomBytes(rng_, 9));
  for (const auto& [s, e] : cases) {
    Bytes v(64);
    cf::SchnorrRecommit(s.data(), e.data(), key.public_numbers[0], key.public_numbers[1],
                        key.public_numbers[2], v.data());
    mpz_class want = PowMod(g_, BytesToMpz(s.data(), 18), p_);
    for (int i = 0; i < 3; ++i)
      want = Mod(want * PowMod(y[i], BytesToMpz(e.data() + 3 * i, 3), p_), p_);
    ASSERT_EQ(BytesToMpz(v.data(), 64), want);
  }
}

// out = MontMul(MontMul(in, in), in) modulo M_S, exactly.
TEST_F(SchnorrGmp, SealCubeIsExact) {
  const mpz_class ms = ToMpz(cf::kSealModulus, 10);
  const mpz_class rs = cftest::Pow2(160);
  std::vector<Bytes> ins = {Bytes(20, 0xFF), Bytes(20, 0), cftest::MpzToBytes(ms, 20)};
  for (int round = 0; round < 200; ++round) ins.push_back(cftest::RandomBytes(rng_, 20));
  for (const auto& in : ins) {
    Bytes out(20);
    cf::SealCube(in.data(), out.data());
    const mpz_class x = BytesToMpz(in.data(), 20);
    const mpz_class want = cftest::ExactMontMul(cftest::ExactMontMul(x, x, ms, rs), x, ms, rs);
    ASSERT_EQ(BytesToMpz(out.data(), 20), want);
    ASSERT_EQ(Mod(want, ms), Mod(x * x * x * cftest::Inverse(rs * rs, ms), ms));
  }
}

}  // namespace
