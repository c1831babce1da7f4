// Schnorr operations and the seal transform with the built-in parameters,
// without GMP (these also run under Wine): sign-then-recommit round trips on
// raw numbers and the equivalences a verifier relies on.
#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core.h"
#include "keys/pubkey.h"
#include "keys/seal.h"
#include "mp/mont_kernel.h"
#include "mp/mp.h"
#include "mp/params.h"
#include "mp/schnorr.h"
#include "support/bytes.h"
#include "support/hex.h"
#include "support/stack_probe.h"
#include "support/variants.h"

namespace {

using Exp = std::array<std::uint8_t, 18>;
using Chal = std::array<std::uint8_t, 9>;
using Big = std::array<std::uint8_t, 64>;
using cftest::Bytes;

struct PublicNumbers {
  Big y0, y1, y2;
};

template <std::size_t N>
std::array<std::uint8_t, N> Random(std::mt19937& rng) {
  std::array<std::uint8_t, N> out{};
  for (auto& b : out) b = static_cast<std::uint8_t>(rng());
  return out;
}

Exp QBytes() {
  Exp q{};
  cf::MpToBytes(cf::kGroupQ, 18, q.data());
  return q;
}

// a + b as 18-byte little-endian numbers; *carry is set on overflow.
Exp Add(const Exp& a, const Exp& b, bool* carry) {
  Exp out{};
  unsigned c = 0;
  for (std::size_t i = 0; i < out.size(); ++i) {
    c += static_cast<unsigned>(a[i]) + b[i];
    out[i] = static_cast<std::uint8_t>(c);
    c >>= 8;
  }
  *carry = c != 0;
  return out;
}

// a - b; *borrow is set when b exceeds a.
Exp Sub(const Exp& a, const Exp& b, bool* borrow) {
  Exp out{};
  int c = 0;
  for (std::size_t i = 0; i < out.size(); ++i) {
    const int v = a[i] - b[i] - c;
    out[i] = static_cast<std::uint8_t>(v);
    c = v < 0 ? 1 : 0;
  }
  *borrow = c != 0;
  return out;
}

PublicNumbers Derive(const Exp& x) {
  PublicNumbers y{};
  cf::SchnorrPublicNumbers(x.data(), y.y0.data(), y.y1.data(), y.y2.data());
  return y;
}

Big Commit(const Exp& k) {
  Big r{};
  cf::SchnorrCommit(k.data(), r.data());
  return r;
}

Exp Respond(const Exp& x, const Exp& k, const Chal& e) {
  Exp s{};
  cf::SchnorrRespond(x.data(), k.data(), e.data(), s.data());
  return s;
}

Big Recommit(const Exp& s, const Chal& e, const PublicNumbers& y) {
  Big v{};
  cf::SchnorrRecommit(s.data(), e.data(), y.y0.data(), y.y1.data(), y.y2.data(), v.data());
  return v;
}

// True when the 64-byte number lies below P.
bool BelowP(const Big& v) {
  std::uint16_t limbs[32];
  cf::MpFromBytes(v.data(), 64, limbs);
  for (int j = 31; j >= 0; --j) {
    if (limbs[j] != cf::kGroupP[j]) return limbs[j] < cf::kGroupP[j];
  }
  return false;
}

// The canonical value of a Montgomery form modulo P.
Big Canonical(const Big& y) {
  std::uint16_t limbs[32];
  cf::MpFromBytes(y.data(), 64, limbs);
  cf::MpMontReduce(limbs, cf::kGroupP, cf::kGroupPMont, 32);
  Big out{};
  cf::MpToBytes(limbs, 64, out.data());
  return out;
}

const Big kOne = {1};

// g^k by MpMultiExp's sliding windows, the way verification still computes
// powers of g, reduced: the commitment's bytes before the comb.
Big WindowedCommit(const Exp& k) {
  const std::uint8_t zero[18] = {};
  std::uint16_t a[32];
  cf::MpMultiExp(a, k.data(), nullptr, zero);
  cf::MpMontReduce(a, cf::kGroupP, cf::kGroupPMont, 32);
  Big r{};
  cf::MpToBytes(a, 64, r.data());
  return r;
}

// k with comb digit j set to `digit`.
void SetDigit(Exp* k, int j, unsigned digit) {
  for (int b = 0; b < cf::kCombWidth; ++b) {
    const int bit = cf::kCombWidth * j + b;
    if (bit >= 144) break;
    const auto mask = static_cast<std::uint8_t>(1u << (bit % 8));
    if ((digit >> b) & 1u) {
      (*k)[static_cast<std::size_t>(bit / 8)] |= mask;
    } else {
      (*k)[static_cast<std::size_t>(bit / 8)] &= static_cast<std::uint8_t>(~mask);
    }
  }
}

std::string Hex(const Exp& k) {
  return cftest::ToHex(k.data(), k.size());
}

// The comb gives the bytes the windowed power gave, for every kernel set:
// zero and the multiples of Q (r = 1), Q - 1 (the largest nonce below Q),
// 2^144 - 1, each digit alone at its extreme values and each digit zero in
// an otherwise full exponent, and random nonces.
TEST(Schnorr, CommitmentMatchesTheWindowedPower) {
  const Exp q = QBytes();
  const Exp one = {1};
  bool carry = false, borrow = false;
  Exp full{};
  full.fill(0xFF);
  std::vector<Exp> ks = {
      Exp{}, one, q, Sub(q, one, &borrow), Add(q, one, &carry), Add(q, q, &carry), full};
  for (int j = 0; j < cf::kCombBases; ++j) {
    for (unsigned digit : {1u, static_cast<unsigned>(cf::kCombEntries - 1)}) {
      Exp k{};
      SetDigit(&k, j, digit);
      ks.push_back(k);
    }
    Exp holed = full;
    SetDigit(&holed, j, 0);
    ks.push_back(holed);
  }
  std::mt19937 rng(1842);
  for (int i = 0; i < 60; ++i) ks.push_back(Random<18>(rng));

  cftest::ForEachVariant(cf::MpKernelFamily(), [&](std::size_t) {
    for (const Exp& k : ks) ASSERT_EQ(Commit(k), WindowedCommit(k)) << "k " << Hex(k);
  });
  EXPECT_EQ(Commit(Exp{}), kOne);
  EXPECT_EQ(Commit(q), kOne);
}

// The scan of every kernel set writes exactly the entry its digit names, for
// every row and digit, whatever the output held before.
TEST(CombScan, EveryScanPicksTheNamedEntry) {
  cftest::ForEachVariant(cf::MpKernelFamily(), [&](std::size_t i) {
    const cf::CombScanFn scan = cf::MpKernelSetAt(i).scan;
    for (int j = 0; j < cf::kCombBases; ++j) {
      for (unsigned digit = 0; digit < static_cast<unsigned>(cf::kCombEntries); ++digit) {
        std::uint16_t out[cf::kGroupLimbs];
        std::memset(out, 0xA5, sizeof out);
        scan(cf::kCombTable[j], digit, out);
        ASSERT_EQ(std::memcmp(out, cf::kCombTable[j][digit], sizeof out), 0)
            << "row " << j << " digit " << digit;
      }
    }
  });
}

TEST(Schnorr, SignThenRecommitGivesTheCommitment) {
  std::mt19937 rng(30);
  for (int round = 0; round < 25; ++round) {
    const Exp x = Random<18>(rng);
    const Exp k = Random<18>(rng);
    const Chal e = Random<9>(rng);
    const PublicNumbers y = Derive(x);
    const Big r = Commit(k);
    EXPECT_TRUE(BelowP(r));
    const Big v = Recommit(Respond(x, k, e), e, y);
    ASSERT_EQ(cftest::ToHex(v.data(), 64), cftest::ToHex(r.data(), 64)) << "round " << round;
  }
}

TEST(Schnorr, PublicNumbersAreReducedAndChained) {
  std::mt19937 rng(31);
  const PublicNumbers y = Derive(Random<18>(rng));
  EXPECT_TRUE(BelowP(y.y0));
  EXPECT_TRUE(BelowP(y.y1));
  EXPECT_TRUE(BelowP(y.y2));
  // Y1 is Y0 squared 24 times, Y2 is Y1 squared 24 times (in Montgomery form).
  std::uint16_t a[32];
  std::uint16_t want[32];
  cf::MpFromBytes(y.y0.data(), 64, a);
  for (const Big* next : {&y.y1, &y.y2}) {
    for (int i = 0; i < 24; ++i) cf::MpMontMul(a, a, a, cf::kGroupP, cf::kGroupPMont, 32);
    cf::MpMontReduce(a, cf::kGroupP, cf::kGroupPMont, 32);
    cf::MpFromBytes(next->data(), 64, want);
    cf::MpMontReduce(want, cf::kGroupP, cf::kGroupPMont, 32);
    EXPECT_EQ(cftest::ToHex(a, 64), cftest::ToHex(want, 64));
    cf::MpFromBytes(next->data(), 64, a);
  }
}

// x = 0 means y = 1: all three public numbers are R mod P, and signatures
// still verify (s = k).
TEST(Schnorr, PrivateValueZero) {
  const Exp x{};
  const PublicNumbers y = Derive(x);
  for (const Big* n : {&y.y0, &y.y1, &y.y2}) {
    EXPECT_TRUE(BelowP(*n));
    EXPECT_EQ(Canonical(*n), kOne);
  }
  std::mt19937 rng(32);
  const Exp k = Random<18>(rng);
  const Chal e = Random<9>(rng);
  const Exp s = Respond(x, k, e);
  EXPECT_EQ(s, k);
  EXPECT_EQ(Recommit(s, e, y), Commit(k));
}

// x and x + Q stand for the same exponent: same public numbers, and the
// signatures of either verify.
TEST(Schnorr, PrivateValuesCongruentModuloQ) {
  std::mt19937 rng(33);
  for (int round = 0; round < 5; ++round) {
    Exp x = Random<18>(rng);
    x[17] &= 0x1F;  // below 2^141, so x + Q stays below 2^144
    bool carry = false;
    const Exp x2 = Add(x, QBytes(), &carry);
    ASSERT_FALSE(carry);
    const PublicNumbers y = Derive(x);
    const PublicNumbers y2 = Derive(x2);
    EXPECT_EQ(y.y0, y2.y0);
    EXPECT_EQ(y.y1, y2.y1);
    EXPECT_EQ(y.y2, y2.y2);
    const Exp k = Random<18>(rng);
    const Chal e = Random<9>(rng);
    EXPECT_EQ(Recommit(Respond(x2, k, e), e, y), Commit(k));
  }
}

// Responses that differ by Q recompute the same commitment, and so does the
// response fully reduced below Q.
TEST(Schnorr, ResponsesCongruentModuloQ) {
  std::mt19937 rng(34);
  const Exp q = QBytes();
  for (int round = 0; round < 8; ++round) {
    const Exp x = Random<18>(rng);
    const Exp k = Random<18>(rng);
    const Chal e = Random<9>(rng);
    const PublicNumbers y = Derive(x);
    const Big r = Commit(k);
    const Exp s = Respond(x, k, e);
    int variants = 0;
    bool flag = false;
    const Exp up = Add(s, q, &flag);
    if (!flag) {
      EXPECT_EQ(Recommit(up, e, y), r) << "s + Q";
      ++variants;
    }
    Exp reduced = s;
    for (Exp down = Sub(s, q, &flag); !flag; down = Sub(down, q, &flag)) {
      EXPECT_EQ(Recommit(down, e, y), r) << "s - Q";
      reduced = down;
      ++variants;
    }
    bool below = false;
    Sub(reduced, q, &below);
    EXPECT_TRUE(below);
    EXPECT_EQ(Recommit(reduced, e, y), r) << "s mod Q";
    EXPECT_GT(variants, 0);
  }
}

// With e = 0 the response is k itself and the recommitment is g^s.
TEST(Schnorr, ChallengeZero) {
  std::mt19937 rng(35);
  const Chal zero{};
  const PublicNumbers y = Derive(Random<18>(rng));
  const Exp k = Random<18>(rng);
  EXPECT_EQ(Respond(Random<18>(rng), k, zero), k);
  const Exp s = Random<18>(rng);
  EXPECT_EQ(Recommit(s, zero, y), Commit(s));
}

// s = 0 and e = 0: both exponents zero, the empty product 1.
TEST(Schnorr, ResponseAndChallengeZero) {
  std::mt19937 rng(36);
  const PublicNumbers y = Derive(Random<18>(rng));
  EXPECT_EQ(Recommit(Exp{}, Chal{}, y), kOne);
}

// Public numbers need not be reduced: Y + P, where it stays below 2^512,
// recomputes the same commitment.
TEST(Schnorr, UnreducedPublicNumbersVerifyAlike) {
  std::mt19937 rng(37);
  const Exp x = Random<18>(rng);
  const Exp k = Random<18>(rng);
  const Chal e = Random<9>(rng);
  PublicNumbers y = Derive(x);
  const Exp s = Respond(x, k, e);
  const Big v = Recommit(s, e, y);
  int tried = 0;
  for (Big* n : {&y.y0, &y.y1, &y.y2}) {
    const Big saved = *n;
    std::uint16_t limbs[32];
    cf::MpFromBytes(n->data(), 64, limbs);
    std::uint32_t carry = 0;  // limbs += P
    for (int j = 0; j < 32; ++j) {
      carry += static_cast<std::uint32_t>(limbs[j]) + cf::kGroupP[j];
      limbs[j] = static_cast<std::uint16_t>(carry);
      carry >>= 16;
    }
    if (carry != 0) continue;  // Y + P does not fit in 64 bytes
    cf::MpToBytes(limbs, 64, n->data());
    EXPECT_EQ(Recommit(s, e, y), v);
    *n = saved;
    ++tried;
  }
  EXPECT_GT(tried, 0);
}

// The built-in key's public numbers as verification loads them (a build
// without a built-in key: those of a fixed private value).
PublicNumbers BuiltinKeyNumbers() {
  if (cf::kBuiltinKeySize == 0) return Derive(Exp{7});
  cf::PublicKey key{};
  EXPECT_EQ(cf::LoadPublicKey(&key, cf::kBuiltinKey, nullptr), cf::kOk);
  PublicNumbers y{};
  std::memcpy(y.y0.data(), key.public_numbers[0], 64);
  std::memcpy(y.y1.data(), key.public_numbers[1], 64);
  std::memcpy(y.y2.data(), key.public_numbers[2], 64);
  return y;
}

// Every kernel set recomputes the commitment the 16-bit set does, byte for
// byte (a set that verifies by its combs takes g^s from its comb power, and
// with the built-in key's numbers g^s * y^e from its joint power; every set's
// joint power is checked as well): s of 0, 1, Q - 1,
// Q, 2^144 - 1, every digit 15 but one, random; e of 0, 1, 2^72 - 1, single
// bits on each side of the boundaries of Y0, Y1 and Y2 (bits 23, 24, 47, 48,
// 71), every digit 15 but one, random; the public numbers of the built-in
// key, of another key, unreduced (+ P), 1, and 0, P, 2P or 3P (0 mod P,
// where the joint windows decide between 0 and P); the built-in key's with
// one byte changed.
TEST(Schnorr, RecommitmentAgreesUnderEveryKernelSet) {
  std::mt19937 rng(41);
  const Exp q = QBytes();
  const Exp one = {1};
  bool flag = false;
  Exp full{};
  full.fill(0xFF);
  Exp holed = full;
  SetDigit(&holed, 17, 0);
  std::vector<Exp> ss = {Exp{}, one, Sub(q, one, &flag), q, full, holed};
  for (int i = 0; i < 4; ++i) ss.push_back(Random<18>(rng));
  Chal all{};
  all.fill(0xFF);
  std::vector<Chal> es = {Chal{}, Chal{1}, all, Random<9>(rng), Random<9>(rng)};
  for (const int bit : {23, 24, 47, 48, 71}) {
    Chal single{};
    single[static_cast<std::size_t>(bit / 8)] = static_cast<std::uint8_t>(1u << (bit % 8));
    es.push_back(single);
  }
  Chal holed_e = all;
  holed_e[4] = 0x0F;  // digit 9 is 0
  es.push_back(holed_e);
  const PublicNumbers key = Derive(Random<18>(rng));
  const PublicNumbers builtin = BuiltinKeyNumbers();
  PublicNumbers near_builtin = builtin;
  near_builtin.y2[63] ^= 0x01;
  std::vector<PublicNumbers> ys = {builtin, near_builtin, key};
  PublicNumbers unreduced = key;  // Y0 + P where it fits
  {
    std::uint16_t limbs[32];
    cf::MpFromBytes(unreduced.y0.data(), 64, limbs);
    std::uint32_t carry = 0;
    for (int j = 0; j < 32; ++j) {
      carry += static_cast<std::uint32_t>(limbs[j]) + cf::kGroupP[j];
      limbs[j] = static_cast<std::uint16_t>(carry);
      carry >>= 16;
    }
    if (carry == 0) {
      cf::MpToBytes(limbs, 64, unreduced.y0.data());
      ys.push_back(unreduced);
    }
  }
  PublicNumbers ones{};
  ones.y0[0] = ones.y1[0] = ones.y2[0] = 1;
  ys.push_back(ones);
  PublicNumbers zero_y1 = key;
  zero_y1.y1 = Big{};
  ys.push_back(zero_y1);
  for (std::uint16_t times : {1, 2, 3}) {  // Y2 = P, 2P, 3P
    std::uint16_t limbs[32];
    std::uint32_t carry = 0;
    for (int j = 0; j < 32; ++j) {
      carry += static_cast<std::uint32_t>(cf::kGroupP[j]) * times;
      limbs[j] = static_cast<std::uint16_t>(carry);
      carry >>= 16;
    }
    PublicNumbers multiple = key;
    cf::MpToBytes(limbs, 64, multiple.y2.data());
    ys.push_back(multiple);
  }

  std::vector<Big> want;
  {
    cftest::VariantGuard portable(cf::MpKernelFamily(), 0);
    ASSERT_TRUE(portable.chosen());
    for (const PublicNumbers& y : ys)
      for (const Exp& s : ss)
        for (const Chal& e : es) want.push_back(Recommit(s, e, y));
  }
  cftest::ForEachVariant(cf::MpKernelFamily(), [&](std::size_t i) {
    // The joint comb is taken for the built-in key's exact numbers alone.
    const bool joint = cf::MpKernelSetAt(i).verify_by_comb;
    EXPECT_EQ(cf::SchnorrRecommitByKeyComb(builtin.y0.data(), builtin.y1.data(), builtin.y2.data()),
              joint);
    for (std::size_t yi = 1; yi < ys.size(); ++yi)
      EXPECT_FALSE(
          cf::SchnorrRecommitByKeyComb(ys[yi].y0.data(), ys[yi].y1.data(), ys[yi].y2.data()))
          << "public numbers " << yi;
    std::size_t at = 0;
    for (std::size_t yi = 0; yi < ys.size(); ++yi)
      for (const Exp& s : ss)
        for (const Chal& e : es)
          ASSERT_EQ(Recommit(s, e, ys[yi]), want[at++])
              << "public numbers " << yi << " s " << Hex(s) << " e "
              << cftest::ToHex(e.data(), e.size());
    // The set's joint power, whether verification takes it or not, reduces
    // to what the windows give for the built-in key (ys[0]).
    if (cf::kKeyCombTable == nullptr) return;
    const cf::MontKernelSet& set = cf::MpKernelSetAt(i);
    at = 0;
    for (const Exp& s : ss) {
      for (const Chal& e : es) {
        std::uint16_t a[32];
        set.joint(set, s.data(), e.data(), a);
        cf::MpMontReduce(a, cf::kGroupP, cf::kGroupPMont, 32);
        Big v{};
        cf::MpToBytes(a, 64, v.data());
        ASSERT_EQ(v, want[at++]) << "joint power, s " << Hex(s) << " e "
                                 << cftest::ToHex(e.data(), e.size());
      }
    }
  });
}

// ---- What the response leaves behind --------------------------------------

// More than SchnorrRespond's stack use.
using Probe = cftest::StackProbe<16384>;

// The response passes E = e*x' mod Q through a Montgomery product, and e is
// in every signature, so E gives away x'. Once SchnorrRespond returns, no
// 4 bytes of E may be left in the stack below its caller. (The product's
// accumulator held all 18 bytes in optimised builds and 4 unoptimised; a
// chance match of 4 bytes is about 1 in 10^4, and the inputs are fixed.)
TEST(Schnorr, ResponseLeavesNoProductOfTheKeyOnTheStack) {
  Exp x{}, k{};
  Chal e{};
  for (std::size_t i = 0; i < x.size(); ++i) {
    x[i] = static_cast<std::uint8_t>(37 * i + 5);
    k[i] = static_cast<std::uint8_t>(11 * i + 3);
  }
  for (std::size_t i = 0; i < e.size(); ++i) e[i] = static_cast<std::uint8_t>(91 * i + 7);
  std::uint8_t wide_e[18] = {};
  std::memcpy(wide_e, e.data(), e.size());
  std::uint16_t el[9], xl[9], product[9];
  cf::MpFromBytes(wide_e, 18, el);
  cf::MpFromBytes(x.data(), 18, xl);
  cf::MpMontMul(el, xl, product, cf::kGroupQ, cf::kGroupQMont, 9);
  std::uint8_t secret[18];
  cf::MpToBytes(product, 18, secret);

  Exp s{};
  Probe::Clear();
  cf::SchnorrRespond(x.data(), k.data(), e.data(), s.data());
  Probe::Snapshot();
  EXPECT_LT(Probe::LongestRun(secret, sizeof secret), 4u);
  EXPECT_NE(s, Exp{});
}

// An entry's limbs of 52 bits, each a little-endian 64-bit word, as the
// AVX-512 IFMA comb keeps them in its vectors.
std::array<std::array<std::uint8_t, 8>, 10> Limbs52(const std::uint16_t entry[cf::kGroupLimbs]) {
  std::array<std::array<std::uint8_t, 8>, 10> out{};
  for (int i = 0; i < 10; ++i) {
    std::uint64_t limb = 0;
    for (int b = 0; b < 52; ++b) {
      const int bit = 52 * i + b;
      if (bit < 16 * cf::kGroupLimbs && (entry[bit / 16] >> (bit % 16) & 1) != 0) {
        limb |= std::uint64_t{1} << b;
      }
    }
    for (int j = 0; j < 8; ++j) out[i][j] = static_cast<std::uint8_t>(limb >> (8 * j));
  }
  return out;
}

// A comb entry picked by a digit of k gives that digit away. Once
// SchnorrCommit returns, none of the 36 it picked may be left in the stack
// below its caller, with every kernel set: not 8 bytes of one (a chance match
// is about 1 in 10^15), nor one of its 52-bit limbs as a whole word.
TEST(Schnorr, CommitmentLeavesNoPickedEntryOnTheStack) {
  Exp k{};
  for (int j = 0; j < cf::kCombBases; ++j) {
    SetDigit(&k, j, 1u + static_cast<unsigned>(j) % static_cast<unsigned>(cf::kCombEntries - 1));
  }
  cftest::ForEachVariant(cf::MpKernelFamily(), [&](std::size_t) {
    Big r{};
    Probe::Clear();
    cf::SchnorrCommit(k.data(), r.data());
    Probe::Snapshot();
    for (int j = 0; j < cf::kCombBases; ++j) {
      const unsigned digit =
          1u + static_cast<unsigned>(j) % static_cast<unsigned>(cf::kCombEntries - 1);
      std::uint8_t entry[64];
      cf::MpToBytes(cf::kCombTable[j][digit], 64, entry);
      EXPECT_LT(Probe::LongestRun(entry, sizeof entry), 8u) << "digit " << j;
      for (const auto& limb : Limbs52(cf::kCombTable[j][digit])) {
        EXPECT_LT(Probe::LongestRun(limb.data(), limb.size()), 8u) << "digit " << j << ", limb";
      }
    }
  });
}

// Little-endian byte strings of 40 bytes at the edges of the reduction:
// around multiples of Q - 1, the largest input, and random ones. Every result
// lies in [1, Q - 1] and equals the slow reference.
TEST(Schnorr, NonceReductionModuloOrderMinusOnePlusOne) {
  bool borrow = false;
  const Exp q_minus_one = Sub(QBytes(), Exp{1}, &borrow);
  const Bytes n(q_minus_one.begin(), q_minus_one.end());
  // (X mod (Q - 1)) + 1 by the slow reference.
  auto expected = [&](const Bytes& x) {
    Bytes k = cftest::ModBytes(x, n);
    for (auto& b : k) {
      if (++b != 0) break;
    }
    return k;
  };
  auto times = [&](std::uint32_t c, std::int32_t plus) {
    // c * (Q - 1) + plus over 40 bytes (plus may be -1).
    Bytes out(40, 0);
    std::int64_t carry = plus;
    for (std::size_t i = 0; i < 40; ++i) {
      const std::int64_t v = (i < n.size() ? static_cast<std::int64_t>(n[i]) * c : 0) + carry;
      out[i] = static_cast<std::uint8_t>(v & 0xFF);
      carry = (v - (v & 0xFF)) / 256;
    }
    return out;
  };
  std::vector<std::pair<Bytes, const char*>> cases = {
      {Bytes(40, 0), "zero gives 1"},
      {times(1, -1), "Q - 2 gives Q - 1, the largest nonce"},
      {times(1, 0), "Q - 1 wraps to 1"},
      {times(1, 1), "Q gives 2"},
      {times(0xFFFFFFFFu, -1), "just below a multiple"},
      {times(0xFFFFFFFFu, 0), "a multiple"},
      {Bytes(40, 0xFF), "2^320 - 1, the largest input"},
  };
  // Inputs whose top limbs are all ones and whose low part is a multiple of
  // Q - 1 minus one: where the quotient estimate falls furthest short.
  Bytes high = Bytes(40, 0xFF);
  const Bytes low = times(1, -1);
  std::copy(low.begin(), low.end(), high.begin());
  cases.push_back({high, "top bytes all ones"});
  std::mt19937 rng(18);
  for (int i = 0; i < 200; ++i) {
    Bytes x(40);
    for (auto& b : x) b = static_cast<std::uint8_t>(rng());
    cases.push_back({x, "random"});
  }
  const Bytes q_minus_one_plus_one = expected(times(1, -1));
  for (const auto& [x, why] : cases) {
    std::uint8_t k[18];
    cf::SchnorrReduceNonce(x.data(), k);
    const Bytes got(k, k + 18);
    EXPECT_EQ(cftest::ToHex(got), cftest::ToHex(expected(x))) << why;
    EXPECT_NE(got, Bytes(18, 0)) << why;
    // Little-endian comparison with Q - 1: never above it.
    bool above = false;
    for (std::size_t i = 18; i-- > 0;) {
      if (got[i] != q_minus_one_plus_one[i]) {
        above = got[i] > q_minus_one_plus_one[i];
        break;
      }
    }
    EXPECT_FALSE(above) << why;
  }
  std::uint8_t k[18];
  cf::SchnorrReduceNonce(Bytes(40, 0).data(), k);
  EXPECT_EQ(cftest::ToHex(k, 18), "010000000000000000000000000000000000");
  cf::SchnorrReduceNonce(times(1, -1).data(), k);
  EXPECT_EQ(cftest::ToHex(k, 18), cftest::ToHex(n));  // Q - 1
}

TEST(SealCube, InPlaceMatchesSeparateBuffers) {
  std::mt19937 rng(38);
  for (int round = 0; round < 10; ++round) {
    const auto in = Random<20>(rng);
    std::array<std::uint8_t, 20> out{};
    cf::SealCube(in.data(), out.data());
    auto inplace = in;
    cf::SealCube(inplace.data(), inplace.data());
    EXPECT_EQ(inplace, out);
  }
}

}  // namespace
