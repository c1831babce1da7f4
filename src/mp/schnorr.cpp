// The built-in group bound to the generic arithmetic: MpMultiExp and the
// Schnorr operations.
#include "mp/schnorr.h"

#include <cstring>

#include "core.h"
#include "mp/mont_kernel.h"
#include "mp/mp.h"
#include "mp/mp_core.h"
#include "mp/params.h"

namespace cf {

namespace {

constexpr std::int16_t kP = kGroupLimbs;
constexpr std::int16_t kQ = kOrderLimbs;
constexpr std::int16_t kGroupBytes = 2 * kGroupLimbs;  // 64
constexpr std::int16_t kOrderBytes = 2 * kOrderLimbs;  // 18

static_assert(kGroupBytes == 64 && kOrderBytes == 18);

// The challenge as an 18-byte exponent: e followed by 9 zero bytes, so only
// sub-exponents 0 to 2 can be non-zero.
void WidenChallenge(const std::uint8_t e[kChallengeBytes], std::uint8_t out[kOrderBytes]) noexcept {
  for (int i = 0; i < kOrderBytes; ++i) out[i] = i < kChallengeBytes ? e[i] : 0;
}

// t := t mod P for t below R = 2^512. Used on public values only: the number
// of subtractions depends on t.
void ReduceBelowP(std::uint16_t* t) noexcept {
  while (mpcore::Compare<std::uint16_t>(t, kGroupP, kP) >= 0) MpSubtract(t, kGroupP, kP);
}

// a := g^e * R mod P, below R (not reduced), for any 18-byte e, in constant
// time, by the comb power of the set in use: no squaring.
void CombPower(const std::uint8_t e[kOrderBytes], std::uint16_t a[kP]) noexcept {
  const MontKernelSet& set = MpKernels();
  set.power(set, e, a);
}

// The Barrett reduction of the nonce: N = Q - 1 and mu = floor(2^320 / N).
// X has 20 limbs and is cut at 2^128 (N >= 2^128), so the estimate uses X's
// top 12 limbs and a 12-limb mu; the remainder is formed modulo 2^160.
constexpr int kWideLimbs = kNonceWideBytes / 2;           // 20
constexpr int kBarrettShift = 8;                          // limbs: X >> 128
constexpr int kBarrettHigh = kWideLimbs - kBarrettShift;  // 12
constexpr int kBarrettLow = kQ + 1;                       // 10
static_assert(kWideLimbs == 20 && kBarrettHigh == 12 && kBarrettLow == 10);

// Both are public; mu is made once, by long division.
struct NonceModulus {
  std::uint16_t n[kBarrettLow];  // N, with a zero limb on top
  std::uint16_t mu[kBarrettHigh];
};

NonceModulus MakeNonceModulus() noexcept {
  using Limb = std::uint16_t;
  NonceModulus m{};
  for (int j = 0; j < kQ; ++j) m.n[j] = kGroupQ[j];
  m.n[0] = static_cast<Limb>(m.n[0] - 1);  // Q is odd: no borrow
  // Bit by bit from bit 320 of the dividend 2^320 down; rem stays below N.
  Limb rem[kBarrettLow] = {};
  for (int bit = 16 * kWideLimbs; bit >= 0; --bit) {
    Limb carry = bit == 16 * kWideLimbs ? 1 : 0;
    for (int j = 0; j < kBarrettLow; ++j) {
      const Limb top = static_cast<Limb>(rem[j] >> 15);
      rem[j] = static_cast<Limb>((rem[j] << 1) | carry);
      carry = top;
    }
    if (mpcore::Compare<Limb>(rem, m.n, kBarrettLow) >= 0) {
      mpcore::SubBorrow<Limb>(rem, m.n, kBarrettLow);
      if (bit < 16 * kBarrettHigh) {
        m.mu[bit / 16] = static_cast<Limb>(m.mu[bit / 16] | (1u << (bit % 16)));
      }
    }
  }
  return m;
}

}  // namespace

void SchnorrReduceNonce(const std::uint8_t wide[kNonceWideBytes],
                        std::uint8_t k[kOrderBytes]) noexcept {
  using Limb = std::uint16_t;
  static const NonceModulus mod = MakeNonceModulus();
  Limb x[kWideLimbs];
  MpFromBytes(wide, static_cast<std::int16_t>(kNonceWideBytes), x);

  // q := ((X >> 128) * mu) >> 192, at most 2 below floor(X / N): X < 2^320
  // and 2^128 <= N.
  Limb prod[2 * kBarrettHigh];
  mpcore::MulLimbs<Limb>(x + kBarrettShift, kBarrettHigh, mod.mu, kBarrettHigh, prod);
  const Limb* q = prod + kBarrettHigh;

  // r := X - q*N modulo 2^160; the true difference is below 3N < 2^144, and
  // two masked subtractions bring it below N.
  Limb qn[kBarrettLow];
  mpcore::MulLow<Limb>(q, mod.n, qn, kBarrettLow);
  Limb r[kBarrettLow];
  for (int j = 0; j < kBarrettLow; ++j) r[j] = x[j];
  mpcore::SubBorrow<Limb>(r, qn, kBarrettLow);
  mpcore::SubtractIfAtLeast<Limb>(r, mod.n, kBarrettLow);
  mpcore::SubtractIfAtLeast<Limb>(r, mod.n, kBarrettLow);

  // k := r + 1, in [1, Q - 1]: never zero, and no branch to make it so.
  std::uint32_t carry = 1;
  for (int j = 0; j < kBarrettLow; ++j) {
    carry += r[j];
    r[j] = static_cast<Limb>(carry);
    carry >>= 16;
  }
  MpToBytes(r, kOrderBytes, k);

  SecureWipe(x, sizeof x);
  SecureWipe(prod, sizeof prod);
  SecureWipe(qn, sizeof qn);
  SecureWipe(r, sizeof r);
  SecureWipe(&carry, sizeof carry);
}

void MpMultiExp(std::uint16_t* result, const std::uint8_t* first,
                const std::uint16_t (*variable_table)[32], const std::uint8_t* second) noexcept {
  MpMultiExpGroup(result, first, variable_table, second, kGroupP, kGroupPMont, kFixedBase);
}

void SchnorrCommit(const std::uint8_t k[18], std::uint8_t r[64]) noexcept {
  std::uint16_t a[kP];
  CombPower(k, a);
  // Canonical: a lies in [0, P] and g^k is never 0, so r is the same whatever
  // representative the products left.
  MpMontReduce(a, kGroupP, kGroupPMont, kP);
  MpToBytes(a, kGroupBytes, r);
  SecureWipe(a, sizeof a);
  WipeKernelFrame();  // whatever the scans spilled below this frame
}

void SchnorrRespond(const std::uint8_t x[18], const std::uint8_t k[18], const std::uint8_t e[9],
                    std::uint8_t s[18]) noexcept {
  std::uint8_t wide_e[kOrderBytes];
  WidenChallenge(e, wide_e);
  std::uint16_t ex[kQ];
  std::uint16_t xl[kQ];
  MpFromBytes(wide_e, kOrderBytes, ex);
  MpFromBytes(x, kOrderBytes, xl);
  // ex = e*x*2^-144 = e*x' (mod Q), below 2^144.
  MpMontMul(ex, xl, ex, kGroupQ, kGroupQMont, kQ);
  // ex = k + e*x' (mod Q), below 2^144.
  MpAddBytesMod(ex, k, kOrderBytes, kGroupQ, kQ);
  MpToBytes(ex, kOrderBytes, s);
  SecureWipe(ex, sizeof ex);
  SecureWipe(xl, sizeof xl);
}

bool SchnorrRecommitByKeyComb(const std::uint8_t y0[64], const std::uint8_t y1[64],
                              const std::uint8_t y2[64]) noexcept {
  return MpKernels().verify_by_comb && kKeyCombTable != nullptr &&
         std::memcmp(y0, kKeyCombNumbers[0], kGroupBytes) == 0 &&
         std::memcmp(y1, kKeyCombNumbers[1], kGroupBytes) == 0 &&
         std::memcmp(y2, kKeyCombNumbers[2], kGroupBytes) == 0;
}

void SchnorrRecommit(const std::uint8_t s[18], const std::uint8_t e[9], const std::uint8_t y0[64],
                     const std::uint8_t y1[64], const std::uint8_t y2[64],
                     std::uint8_t v[64]) noexcept {
  const MontKernelSet& set = MpKernels();
  if (SchnorrRecommitByKeyComb(y0, y1, y2)) {
    // The built-in key: g^s and y^e in one pass over the two combs, no
    // squaring. None of the key's numbers is 0 mod P (the build makes no comb
    // otherwise), so g^s * y^e is prime to P and below P once reduced, the
    // value the windows give.
    std::uint16_t a[kP];
    set.joint(set, s, e, a);
    MpMontReduce(a, kGroupP, kGroupPMont, kP);
    MpToBytes(a, kGroupBytes, v);
    return;
  }
  // Entries 2j and 2j+1: Montgomery forms of y^(2^(24j)) and of its cube.
  std::uint16_t table[6][kGroupLimbs];
  const std::uint8_t* y[3] = {y0, y1, y2};
  for (int j = 0; j < 3; ++j) {
    std::uint16_t* base = table[2 * j];
    std::uint16_t* cube = table[2 * j + 1];
    MpFromBytes(y[j], kGroupBytes, base);
    MpMontMul(base, base, cube, kGroupP, kGroupPMont, kP);
    MpMontMul(base, cube, cube, kGroupP, kGroupPMont, kP);
  }
  std::uint8_t wide_e[kOrderBytes];
  WidenChallenge(e, wide_e);
  std::uint16_t a[kP];
  if (set.verify_by_comb) {
    // A set whose comb beats the windows takes g^s from it, faster than the
    // 30 or so products of g's windows; y^e alone keeps the windows and their
    // squarings. When y^e is 0 mod P (public numbers no real key has), the
    // joint windows below decide which of 0 and P is returned, as always.
    static constexpr std::uint8_t kNoExponent[kOrderBytes] = {};
    MpMultiExp(a, kNoExponent, table, wide_e);
    std::uint16_t reduced[kP];
    std::memcpy(reduced, a, sizeof reduced);
    ReduceBelowP(reduced);
    bool zero = true;
    for (const std::uint16_t limb : reduced) zero = zero && limb == 0;
    if (!zero) {
      std::uint16_t gs[kP];
      CombPower(s, gs);
      MpMontMul(a, gs, a, kGroupP, kGroupPMont, kP);
      // g^s * y^e is prime to P: below P once reduced, as on the joint path.
      MpMontReduce(a, kGroupP, kGroupPMont, kP);
      MpToBytes(a, kGroupBytes, v);
      return;
    }
  }
  MpMultiExp(a, s, table, wide_e);
  // Below P for every product prime to P; only public numbers that are 0 mod
  // P (never those of a real key) could leave exactly P here.
  MpMontReduce(a, kGroupP, kGroupPMont, kP);
  MpToBytes(a, kGroupBytes, v);
}

void SchnorrPublicNumbers(const std::uint8_t x[18], std::uint8_t y0[64], std::uint8_t y1[64],
                          std::uint8_t y2[64]) noexcept {
  // x' = x*2^-144 mod Q, in [0, Q]; then the exponent Q - x', in [0, Q].
  std::uint16_t xp[kQ];
  MpFromBytes(x, kOrderBytes, xp);
  MpMontReduce(xp, kGroupQ, kGroupQMont, kQ);
  std::uint16_t neg[kQ];
  for (int j = 0; j < kQ; ++j) neg[j] = kGroupQ[j];
  MpSubtract(neg, xp, kQ);
  std::uint8_t exponent[kOrderBytes];
  MpToBytes(neg, kOrderBytes, exponent);

  // y*R in constant time (the exponent follows from x), then 24 squarings
  // for each further number. Each output is brought below P; the squarings
  // continue from the reduced value, which is just another representative.
  std::uint16_t a[kP];
  CombPower(exponent, a);
  std::uint8_t* out[3] = {y0, y1, y2};
  for (int i = 0; i < 3; ++i) {
    if (i > 0) {
      for (int step = 0; step < 24; ++step) MpMontMul(a, a, a, kGroupP, kGroupPMont, kP);
    }
    ReduceBelowP(a);
    MpToBytes(a, kGroupBytes, out[i]);
  }
  SecureWipe(xp, sizeof xp);
  SecureWipe(neg, sizeof neg);
  SecureWipe(exponent, sizeof exponent);
  SecureWipe(a, sizeof a);
}

}  // namespace cf
