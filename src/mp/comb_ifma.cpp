// The commitment's comb power eight products at a time, with AVX-512 IFMA.
//
// The comb's 36 entries can be multiplied in any order, so they are taken
// eight at a time: lane l of round r holds the entry of digit 8r + l, and
// one vector product (eight Montgomery products side by side) multiplies
// each lane's running product by its next entry. Rounds 0 to 4 cover digits
// 0 to 39 (digits 36 to 39 take R mod P, the Montgomery form of 1), then
// three products fold the eight lanes into one (lanes 4-7 onto 0-3, 2-3 onto
// 0-1, 1 onto 0): seven vector products instead of 35 scalar ones.
//
// Numbers are ten limbs of 52 bits (vpmadd52luq and vpmadd52huq multiply
// the low 52 bits of each 64-bit lane), and the vector product is Montgomery's
// with R' = 2^520: (a*b + q*P) / R' with q = -a*b*P^-1 mod R', as ten rounds
// of one limb each. P has 510 bits, so 4P < R': for a and b below 2P the
// result is below 2P again, with no final subtraction at all; the limbs are
// brought back below 2^52 after each product by carrying them up.
//
// The table is the comb table in this layout: for round r, digit d and limb
// i, one vector of the eight lanes' limbs (entries [8r + l][d] of
// kCombTable), made from kCombTable once per process. A round's entries are
// picked by comparing the eight lanes' digits with each d: a merge of the
// vectors of d under that mask, for all 16 values of d, so every vector of
// the round is read whatever the digits, and the digits steer no branch and
// no address.
//
// The lanes' product is g^e * R^40 * R'^-39 mod P. One scalar Montgomery
// product (R = 2^512) with C = 2^824 mod P (R'^39 / R^38) turns it into
// g^e * R, below R, which is what CombPower returns; C is public and made once.
//
// Nothing of the product stays behind: the vector registers are cleared
// before the body returns, and the caller overwrites the stack the body used
// (an x86-32 build, with eight vector registers, spills many of them).
//
// Verification with the built-in key runs the same machinery over 54 digits:
// the 36 of s on the generator's comb, then the 18 of e on the key's comb
// (kKeyCombTable, digit 6i + j on Y_i), in slots 0 to 53 of seven rounds
// (slots 54 and 55 take R mod P), so g^s * y^e is ten vector products and
// one scalar product with C = 2^952 mod P (R'^55 / R^54), where the windows
// took 23 squarings and the products of y^e on top of g^s. Rounds 0 to 3 are
// the commitment's; rounds 4 to 6 have a layout of their own, made on the
// first such verification. Everything there is public: the picks are the
// same masked merges, but nothing is wiped.
#include "mp/comb_ifma.h"

#include <cstring>

#include "core.h"
#include "mp/mont_kernel.h"
#include "mp/params.h"

#ifdef CF_COMB_IFMA

// GCC 12's AVX-512 header initialises its "undefined" vectors from
// themselves, which -Wuninitialized reports wherever they are inlined.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#include <immintrin.h>

namespace cf {
namespace {

constexpr int kLimbs = 10;  // of 52 bits: 520 bits
constexpr int kLanes = 8;
constexpr int kRounds = 5;  // 40 digits
constexpr std::uint64_t kLimbMask = (std::uint64_t{1} << 52) - 1;
static_assert(kCombBases <= kLanes * kRounds && kCombBases > kLanes * (kRounds - 1));
static_assert(kCombEntries == 16 && kGroupLimbs == 32);

// The ten 52-bit limbs of a number below 2^512 given as 32 16-bit limbs.
void ToLimbs52(const std::uint16_t x[kGroupLimbs], std::uint64_t out[kLimbs]) noexcept {
  std::uint64_t w[9] = {};
  for (int i = 0; i < kGroupLimbs; ++i)
    w[i / 4] |= static_cast<std::uint64_t>(x[i]) << (16 * (i % 4));
  for (int i = 0; i < kLimbs; ++i) {
    const int bit = 52 * i;
    const int at = bit / 64;
    const int shift = bit % 64;
    std::uint64_t v = w[at] >> shift;
    if (shift > 12) v |= w[at + 1] << (64 - shift);
    out[i] = v & kLimbMask;
  }
}

// c := 2^bits mod P by doubling 1, one subtraction of P whenever the double
// reaches P (P and c are public).
void PowerOfTwoModP(int bits, std::uint16_t out[kGroupLimbs]) noexcept {
  std::uint16_t c[kGroupLimbs + 1] = {1};
  for (int bit = 0; bit < bits; ++bit) {
    std::uint32_t carry = 0;
    for (int j = 0; j <= kGroupLimbs; ++j) {
      const std::uint32_t v = (static_cast<std::uint32_t>(c[j]) << 1) | carry;
      c[j] = static_cast<std::uint16_t>(v);
      carry = v >> 16;
    }
    bool at_least = c[kGroupLimbs] != 0;
    if (!at_least) {
      at_least = true;
      for (int j = kGroupLimbs - 1; j >= 0; --j) {
        if (c[j] != kGroupP[j]) {
          at_least = c[j] > kGroupP[j];
          break;
        }
      }
    }
    if (at_least) {
      std::uint32_t borrow = 0;
      for (int j = 0; j < kGroupLimbs; ++j) {
        const std::uint32_t v = static_cast<std::uint32_t>(c[j]) - kGroupP[j] - borrow;
        c[j] = static_cast<std::uint16_t>(v);
        borrow = (v >> 16) & 1u;
      }
      c[kGroupLimbs] = 0;
    }
  }
  std::memcpy(out, c, sizeof c - sizeof c[0]);
}

struct IfmaConstants {
  alignas(64) std::uint64_t table[kRounds][kCombEntries][kLimbs][kLanes];
  alignas(64) std::uint64_t p[kLimbs];  // P's limbs
  std::uint64_t mont;                   // -P^-1 mod 2^52
  std::uint64_t wide_mont;              // -P^-1 mod 2^64, for the scalar product
  std::uint16_t c[kGroupLimbs];         // 2^824 mod P
};

IfmaConstants MakeConstants() noexcept {
  IfmaConstants k{};
  for (int r = 0; r < kRounds; ++r) {
    for (int l = 0; l < kLanes; ++l) {
      const int j = kLanes * r + l;
      for (int d = 0; d < kCombEntries; ++d) {
        std::uint64_t limbs[kLimbs];
        ToLimbs52(j < kCombBases ? kCombTable[j][d] : kCombTable[0][0], limbs);
        for (int i = 0; i < kLimbs; ++i) k.table[r][d][i][l] = limbs[i];
      }
    }
  }
  ToLimbs52(kGroupP, k.p);
  std::uint64_t inv = k.p[0];  // P^-1 mod 2^52 by Newton's iteration
  for (int i = 0; i < 6; ++i) inv *= 2 - k.p[0] * inv;
  k.mont = (0 - inv) & kLimbMask;
  k.wide_mont = WideMontOf(kGroupP);
  PowerOfTwoModP(824, k.c);
  return k;
}

const IfmaConstants& Constants() noexcept {
  static const IfmaConstants k = MakeConstants();
  return k;
}

// Verification's joint power with the built-in key's comb: the 36 digits of
// s, then the 18 of e on the key's table, in slots 0 to 53 of seven rounds
// (slots 54 and 55 take R mod P). Rounds 0 to 3 are the commitment's; these
// are rounds 4 to 6.
constexpr int kJointRounds = 7;
constexpr int kJointOwnRounds = kJointRounds - (kRounds - 1);
static_assert(kCombBases + kKeyCombBases <= kLanes * kJointRounds &&
              kCombBases + kKeyCombBases > kLanes * (kJointRounds - 1));

struct JointConstants {
  alignas(64) std::uint64_t table[kJointOwnRounds][kCombEntries][kLimbs][kLanes];
  std::uint16_t c[kGroupLimbs];  // 2^(64 * 7 + 504) mod P: R'^55 / R^54
};

JointConstants MakeJointConstants() noexcept {
  JointConstants k{};
  for (int r = 0; r < kJointOwnRounds; ++r) {
    for (int l = 0; l < kLanes; ++l) {
      const int j = kLanes * (kRounds - 1 + r) + l;
      for (int d = 0; d < kCombEntries; ++d) {
        const std::uint16_t* entry = kCombTable[0][0];
        if (j < kCombBases) {
          entry = kCombTable[j][d];
        } else if (j < kCombBases + kKeyCombBases) {
          entry = kKeyCombTable[j - kCombBases][d];
        }
        std::uint64_t limbs[kLimbs];
        ToLimbs52(entry, limbs);
        for (int i = 0; i < kLimbs; ++i) k.table[r][d][i][l] = limbs[i];
      }
    }
  }
  PowerOfTwoModP(64 * kJointRounds + 504, k.c);
  return k;
}

// Made on the first verification with the built-in key: never without it.
const JointConstants& Joint() noexcept {
  static const JointConstants k = MakeJointConstants();
  return k;
}

#define CF_IFMA_TARGET __attribute__((target("avx512f,avx512ifma")))

// r := a*b / 2^520 mod P in each lane, for limbs below 2^52 and values below
// 2P; r is below 2P with limbs below 2^52. r may be a or b.
CF_IFMA_TARGET inline __attribute__((always_inline)) void Product8(const __m512i* a,
                                                                   const __m512i* b, __m512i* r,
                                                                   const std::uint64_t* p,
                                                                   __m512i mont) noexcept {
  const __m512i zero = _mm512_setzero_si512();
  __m512i t[kLimbs + 1];
#pragma GCC unroll 11
  for (int j = 0; j <= kLimbs; ++j) t[j] = zero;
    // Each limb of t takes at most four 52-bit additions per round and holds
    // no more than 40 of them before it is carried: far below 2^64.
#pragma GCC unroll 10
  for (int i = 0; i < kLimbs; ++i) {
    const __m512i bi = b[i];
#pragma GCC unroll 10
    for (int j = 0; j < kLimbs; ++j) t[j] = _mm512_madd52lo_epu64(t[j], a[j], bi);
#pragma GCC unroll 10
    for (int j = 0; j < kLimbs; ++j) t[j + 1] = _mm512_madd52hi_epu64(t[j + 1], a[j], bi);
    const __m512i q = _mm512_madd52lo_epu64(zero, t[0], mont);
#pragma GCC unroll 10
    for (int j = 0; j < kLimbs; ++j) {
      t[j] = _mm512_madd52lo_epu64(t[j], _mm512_set1_epi64(static_cast<long long>(p[j])), q);
    }
#pragma GCC unroll 10
    for (int j = 0; j < kLimbs; ++j) {
      t[j + 1] =
          _mm512_madd52hi_epu64(t[j + 1], _mm512_set1_epi64(static_cast<long long>(p[j])), q);
    }
    // Limb 0 is now a multiple of 2^52: its carry goes up, and t /= 2^52.
    t[1] = _mm512_add_epi64(t[1], _mm512_srli_epi64(t[0], 52));
#pragma GCC unroll 10
    for (int j = 0; j < kLimbs; ++j) t[j] = t[j + 1];
    t[kLimbs] = zero;
  }
  const __m512i mask = _mm512_set1_epi64(static_cast<long long>(kLimbMask));
#pragma GCC unroll 9
  for (int j = 0; j < kLimbs - 1; ++j) {
    t[j + 1] = _mm512_add_epi64(t[j + 1], _mm512_srli_epi64(t[j], 52));
    t[j] = _mm512_and_si512(t[j], mask);
  }
#pragma GCC unroll 10
  for (int j = 0; j < kLimbs; ++j) r[j] = t[j];
}

// out := the round's eight entries, lane l the one its digit names.
CF_IFMA_TARGET inline __attribute__((always_inline)) void PickRound(
    const std::uint64_t (*round)[kLimbs][kLanes], __m512i digits, __m512i* out) noexcept {
#pragma GCC unroll 10
  for (int i = 0; i < kLimbs; ++i) out[i] = _mm512_setzero_si512();
  __m512i d = _mm512_setzero_si512();
  const __m512i one = _mm512_set1_epi64(1);
  for (int e = 0; e < kCombEntries; ++e) {
    const __mmask8 take = _mm512_cmpeq_epi64_mask(digits, d);
#pragma GCC unroll 10
    for (int i = 0; i < kLimbs; ++i) out[i] = _mm512_mask_loadu_epi64(out[i], take, round[e][i]);
    d = _mm512_add_epi64(d, one);
  }
}

// Digit j of the exponent, as CombPower reads it: four bits from bit 4j.
inline long long Digit(const std::uint8_t e[18], int j) noexcept {
  if (j >= kCombBases) return 0;
  const int bit = 4 * j;
  return (e[bit / 8] >> (bit % 8)) & 15;
}

// The digits of round r's eight lanes.
CF_IFMA_TARGET inline __attribute__((always_inline)) __m512i RoundDigits(const std::uint8_t e[18],
                                                                         int r) noexcept {
  const int j = kLanes * r;
  return _mm512_setr_epi64(Digit(e, j), Digit(e, j + 1), Digit(e, j + 2), Digit(e, j + 3),
                           Digit(e, j + 4), Digit(e, j + 5), Digit(e, j + 6), Digit(e, j + 7));
}

// Product8 as a function of its own, for the joint power: its ten vector
// products are one copy of the code instead of ten (on x86-32, 28 KiB).
CF_IFMA_TARGET __attribute__((noinline)) void Product8Outlined(const __m512i* a, const __m512i* b,
                                                               __m512i* r, const std::uint64_t* p,
                                                               const __m512i* mont) noexcept {
  Product8(a, b, r, p, *mont);
}

// Folds the eight lanes of acc into one (4-7 onto 0-3, then 2-3 onto 0-1,
// then 1 onto 0) and stores lane 0's value, below 2P, as 32 16-bit limbs.
// The words it goes through are overwritten.
// kOutlined takes Product8Outlined for the products.
template <bool kOutlined>
CF_IFMA_TARGET inline __attribute__((always_inline)) void FoldLanes(__m512i* acc, __m512i* next,
                                                                    std::uint16_t out[kGroupLimbs],
                                                                    const IfmaConstants& k,
                                                                    __m512i mont) noexcept {
  const __m512i folds[3] = {_mm512_setr_epi64(4, 5, 6, 7, 0, 1, 2, 3),
                            _mm512_setr_epi64(2, 3, 0, 1, 6, 7, 4, 5),
                            _mm512_setr_epi64(1, 0, 3, 2, 5, 4, 7, 6)};
  for (const __m512i& fold : folds) {
#pragma GCC unroll 10
    for (int i = 0; i < kLimbs; ++i) next[i] = _mm512_permutexvar_epi64(fold, acc[i]);
    if constexpr (kOutlined) {
      Product8Outlined(acc, next, acc, k.p, &mont);
    } else {
      Product8(acc, next, acc, k.p, mont);
    }
  }
  // Lane 0's limbs, below 2P < 2^511, back into 64-bit words.
  std::uint64_t w[8] = {};
#pragma GCC unroll 10
  for (int i = 0; i < kLimbs; ++i) {
    std::uint64_t limb;
    _mm_storel_epi64(reinterpret_cast<__m128i*>(&limb), _mm512_castsi512_si128(acc[i]));
    const int bit = 52 * i;
    const int at = bit / 64;
    const int shift = bit % 64;
    if (at < 8) w[at] |= limb << shift;
    if (shift > 12 && at + 1 < 8) w[at + 1] |= limb >> (64 - shift);
    *static_cast<volatile std::uint64_t*>(&limb) = 0;
  }
  std::memcpy(out, w, sizeof w);
  volatile std::uint64_t* wipe = w;
  for (int i = 0; i < 8; ++i) wipe[i] = 0;
}

CF_IFMA_TARGET __attribute__((noinline)) void CombPowerIfmaBody(const std::uint8_t e[18],
                                                                std::uint16_t out[kGroupLimbs],
                                                                const IfmaConstants& k) noexcept {
  const __m512i mont = _mm512_set1_epi64(static_cast<long long>(k.mont));
  __m512i acc[kLimbs];
  __m512i next[kLimbs];
  PickRound(k.table[0], RoundDigits(e, 0), acc);
  for (int r = 1; r < kRounds; ++r) {
    PickRound(k.table[r], RoundDigits(e, r), next);
    Product8(acc, next, acc, k.p, mont);
  }
  FoldLanes<false>(acc, next, out, k, mont);
  // Every vector register that may hold a limb of the product.
#ifdef __x86_64__
  __asm__ __volatile__(
      "vpxord %%zmm16, %%zmm16, %%zmm16\n\t vpxord %%zmm17, %%zmm17, %%zmm17\n\t"
      "vpxord %%zmm18, %%zmm18, %%zmm18\n\t vpxord %%zmm19, %%zmm19, %%zmm19\n\t"
      "vpxord %%zmm20, %%zmm20, %%zmm20\n\t vpxord %%zmm21, %%zmm21, %%zmm21\n\t"
      "vpxord %%zmm22, %%zmm22, %%zmm22\n\t vpxord %%zmm23, %%zmm23, %%zmm23\n\t"
      "vpxord %%zmm24, %%zmm24, %%zmm24\n\t vpxord %%zmm25, %%zmm25, %%zmm25\n\t"
      "vpxord %%zmm26, %%zmm26, %%zmm26\n\t vpxord %%zmm27, %%zmm27, %%zmm27\n\t"
      "vpxord %%zmm28, %%zmm28, %%zmm28\n\t vpxord %%zmm29, %%zmm29, %%zmm29\n\t"
      "vpxord %%zmm30, %%zmm30, %%zmm30\n\t vpxord %%zmm31, %%zmm31, %%zmm31\n\t"
      "vzeroall\n\t" ::
          : "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7", "xmm8", "xmm9", "xmm10",
            "xmm11", "xmm12", "xmm13", "xmm14", "xmm15", "xmm16", "xmm17", "xmm18", "xmm19",
            "xmm20", "xmm21", "xmm22", "xmm23", "xmm24", "xmm25", "xmm26", "xmm27", "xmm28",
            "xmm29", "xmm30", "xmm31");
#else
  __asm__ __volatile__("vzeroall" ::
                           : "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7");
#endif
}

// Slot j of the joint power: digit j of s, then digit j - 36 of the 72-bit e,
// then 0.
inline long long JointDigit(const std::uint8_t s[18], const std::uint8_t e[9], int j) noexcept {
  if (j < kCombBases) return Digit(s, j);
  j -= kCombBases;
  if (j >= kKeyCombBases) return 0;
  const int bit = 4 * j;
  return (e[bit / 8] >> (bit % 8)) & 15;
}

CF_IFMA_TARGET inline __attribute__((always_inline)) __m512i JointRoundDigits(
    const std::uint8_t s[18], const std::uint8_t e[9], int r) noexcept {
  const int j = kLanes * r;
  return _mm512_setr_epi64(JointDigit(s, e, j), JointDigit(s, e, j + 1), JointDigit(s, e, j + 2),
                           JointDigit(s, e, j + 3), JointDigit(s, e, j + 4),
                           JointDigit(s, e, j + 5), JointDigit(s, e, j + 6),
                           JointDigit(s, e, j + 7));
}

// The built-in key's joint power, public numbers only: nothing is wiped.
CF_IFMA_TARGET __attribute__((noinline)) void JointPowerIfmaBody(
    const std::uint8_t s[18], const std::uint8_t e[9], std::uint16_t out[kGroupLimbs],
    const IfmaConstants& k, const JointConstants& joint) noexcept {
  const __m512i mont = _mm512_set1_epi64(static_cast<long long>(k.mont));
  __m512i acc[kLimbs];
  __m512i next[kLimbs];
  PickRound(k.table[0], JointRoundDigits(s, e, 0), acc);
  for (int r = 1; r < kJointRounds; ++r) {
    const auto* round = r < kRounds - 1 ? k.table[r] : joint.table[r - (kRounds - 1)];
    PickRound(round, JointRoundDigits(s, e, r), next);
    Product8Outlined(acc, next, acc, k.p, &mont);
  }
  FoldLanes<true>(acc, next, out, k, mont);
}

// Overwrites the stack below the caller where the body ran: more than its
// frame takes in any build (the unoptimised ones hold every vector there).
__attribute__((noinline, no_sanitize("address"))) void WipeIfmaFrame() noexcept {
  unsigned char area[kIfmaFrameBytes];
  std::memset(area, 0, sizeof area);
  __asm__ __volatile__("" : : "r"(area) : "memory");
}

}  // namespace

void CombPowerIfma(const MontKernelSet& set, const std::uint8_t e[18],
                   std::uint16_t a[kGroupLimbs]) noexcept {
  const IfmaConstants& k = Constants();
  std::uint16_t lanes[kGroupLimbs];
  CombPowerIfmaBody(e, lanes, k);
  WipeIfmaFrame();
  // g^e * R^40 * R'^-39 times C, divided by R: g^e * R.
  set.mul512(lanes, k.c, a, kGroupP, k.wide_mont);
  SecureWipe(lanes, sizeof lanes);
}

void JointPowerIfma(const MontKernelSet& set, const std::uint8_t s[18], const std::uint8_t e[9],
                    std::uint16_t a[kGroupLimbs]) noexcept {
  const IfmaConstants& k = Constants();
  const JointConstants& joint = Joint();
  std::uint16_t lanes[kGroupLimbs];
  JointPowerIfmaBody(s, e, lanes, k, joint);
  // g^s * y^e * R^56 * R'^-55 times C, divided by R: g^s * y^e * R.
  set.mul512(lanes, joint.c, a, kGroupP, k.wide_mont);
}

}  // namespace cf

#pragma GCC diagnostic pop

#endif
