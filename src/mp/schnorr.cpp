// The built-in group bound to the generic arithmetic: MpMultiExp and the
// Schnorr operations.
#include "mp/schnorr.h"

#include <cstring>

#include "core.h"
#include "mp/comb_scan.h"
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

// Digit j of an 18-byte exponent for the comb: kCombWidth bits from bit
// kCombWidth * j. The bytes read depend on j alone.
unsigned CombDigit(const std::uint8_t e[kOrderBytes], int j) noexcept {
  const int bit = kCombWidth * j;
  const int byte = bit / 8;
  unsigned v = e[byte];
  if (byte + 1 < kOrderBytes) v |= static_cast<unsigned>(e[byte + 1]) << 8;
  return (v >> (bit % 8)) & static_cast<unsigned>(kCombEntries - 1);
}

// a := g^e * R mod P, below R (not reduced), for any 18-byte e, in constant
// time: one masked scan of the comb table per digit and one product per digit
// after the first, no squaring. A digit of 0 picks R mod P, so e = 0 gives
// R mod P.
void CombPower(const std::uint8_t e[kOrderBytes], std::uint16_t a[kP]) noexcept {
  // MpMontMul's choice for 32 limbs, made once for the whole power.
  const MontKernelSet& set = MpKernels();
  if (set.power != nullptr) {
    set.power(e, a);
    return;
  }
  const MontKernel kernel = set.mul512;
  std::uint64_t wide_mont = 0;
  const bool use_kernel = kernel != nullptr && WideMontConstant(kGroupP, kGroupPMont, &wide_mont);
  const CombScanFn select = set.scan != nullptr ? set.scan : CombScanPortable;
  std::uint16_t entry[kP];
  select(kCombTable[0], CombDigit(e, 0), a);
  for (int j = 1; j < kCombBases; ++j) {
    select(kCombTable[j], CombDigit(e, j), entry);
    if (use_kernel) {
      kernel(a, entry, a, kGroupP, wide_mont);
    } else {
      MpMontMul(a, entry, a, kGroupP, kGroupPMont, kP);  // the 16-bit code, its frame wiped
    }
  }
  SecureWipe(entry, sizeof entry);
  // The scans' frames lie just below this one; an unoptimised build's AVX2
  // scan keeps every vector of its entry there.
  WipeKernelFrame();
}

}  // namespace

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
  return MpKernels().joint != nullptr && kKeyCombTable != nullptr &&
         std::memcmp(y0, kKeyCombNumbers[0], kGroupBytes) == 0 &&
         std::memcmp(y1, kKeyCombNumbers[1], kGroupBytes) == 0 &&
         std::memcmp(y2, kKeyCombNumbers[2], kGroupBytes) == 0;
}

void SchnorrRecommit(const std::uint8_t s[18], const std::uint8_t e[9], const std::uint8_t y0[64],
                     const std::uint8_t y1[64], const std::uint8_t y2[64],
                     std::uint8_t v[64]) noexcept {
  if (SchnorrRecommitByKeyComb(y0, y1, y2)) {
    // The built-in key: g^s and y^e in one pass over the two combs, no
    // squaring. None of the key's numbers is 0 mod P (the build makes no comb
    // otherwise), so g^s * y^e is prime to P and below P once reduced, the
    // value the windows give.
    std::uint16_t a[kP];
    MpKernels().joint(s, e, a);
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
  if (MpKernels().power != nullptr) {
    // A set with a comb power of its own takes g^s from it, faster than the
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
