// Montgomery core, generic over the limb type.
//
// Every routine here works on arrays of limbs of type W, least significant
// limb first, with a signed 16-bit limb count n. A count of 0 or below does
// nothing; so does a count above LimbTraits<W>::kMaxLimbs for the routines
// that keep a local accumulator (the accumulator is a fixed-size local array,
// never allocated). All buffers belong to the caller.
//
// The shipped arithmetic is the 16-bit instance (mp.h wraps it); the 32-bit
// instance exists so that the algorithms can be checked against a second limb
// size, with which MontMul gives bit-identical results for the same R.
//
// Notation: B = 2^kBits, R = B^n, M an odd modulus of n limbs below R and
// mont = -M^-1 mod B (the Montgomery constant of M for this limb size).
//
// Leakage: MontMul, MontReduce, SubBorrow, SubtractMasked, SubtractIfAtLeast,
// MulLimbs, MulLow and AddLimbsMod take no branch and make no memory access
// that depends on the values of their operands, only on the counts (and for
// AddLimbsMod on M); Compare and MontOne are data-dependent. The masks come
// from constant_time.h.
#pragma once

#include <cstddef>
#include <cstdint>

#include "constant_time.h"
#include "core.h"

namespace cf {

template <class W>
struct LimbTraits;

template <>
struct LimbTraits<std::uint16_t> {
  using Wide = std::uint32_t;  // holds a limb product plus two limbs
  static constexpr int kBits = 16;
  static constexpr int kMaxLimbs = 32;  // 512 bits
};

template <>
struct LimbTraits<std::uint32_t> {
  using Wide = std::uint64_t;
  static constexpr int kBits = 32;
  static constexpr int kMaxLimbs = 16;  // 512 bits
};

namespace mpcore {

template <class W>
constexpr bool CountOk(std::int16_t n) noexcept {
  return n > 0 && n <= LimbTraits<W>::kMaxLimbs;
}

// t := (t - s) mod R, limb by limb; returns the final borrow (0 or 1).
// t and s may be the same array (the result is then 0).
template <class W>
W SubBorrow(W* t, const W* s, std::int16_t n) noexcept {
  using Wide = typename LimbTraits<W>::Wide;
  constexpr int kBits = LimbTraits<W>::kBits;
  W borrow = 0;
  for (int j = 0; j < n; ++j) {
    // t[j] - s[j] - borrow + B, which lies in [0, 2B).
    const Wide v = static_cast<Wide>(t[j]) + (static_cast<Wide>(1) << kBits) - s[j] - borrow;
    t[j] = static_cast<W>(v);
    borrow = static_cast<W>(1 - (v >> kBits));
  }
  return borrow;
}

// t := (t - (s AND mask)) mod R, limb by limb, with no branch on the values;
// returns the final borrow. mask is all ones or zero.
template <class W>
W SubtractMasked(W* t, const W* s, W mask, std::int16_t n) noexcept {
  using Wide = typename LimbTraits<W>::Wide;
  constexpr int kBits = LimbTraits<W>::kBits;
  W borrow = 0;
  for (int j = 0; j < n; ++j) {
    const Wide v = static_cast<Wide>(t[j]) + (static_cast<Wide>(1) << kBits) -
                   static_cast<Wide>(s[j] & mask) - borrow;
    t[j] = static_cast<W>(v);
    borrow = static_cast<W>(1 - (v >> kBits));
  }
  return borrow;
}

// t := t - s when t >= s, else t (n limbs each, s not t), with no branch on
// the values: the difference is always made and kept or not by a mask from
// its borrow. At most kMaxLimbs limbs.
template <class W>
void SubtractIfAtLeast(W* t, const W* s, std::int16_t n) noexcept {
  if (!CountOk<W>(n)) return;
  W d[LimbTraits<W>::kMaxLimbs];
  for (int j = 0; j < n; ++j) d[j] = t[j];
  const W keep = ct::MaskFromBit(SubBorrow<W>(d, s, n));  // all ones when t < s
  for (int j = 0; j < n; ++j) t[j] = ct::Select(keep, t[j], d[j]);
  SecureWipe(d, sizeof(W) * static_cast<std::size_t>(n));
}

// out := a * b, the whole product of na + nb limbs (out overlapping neither).
template <class W>
void MulLimbs(const W* a, int na, const W* b, int nb, W* out) noexcept {
  using Wide = typename LimbTraits<W>::Wide;
  constexpr int kBits = LimbTraits<W>::kBits;
  for (int k = 0; k < na + nb; ++k) out[k] = 0;
  for (int i = 0; i < na; ++i) {
    Wide carry = 0;
    for (int j = 0; j < nb; ++j) {
      const Wide v = out[i + j] + static_cast<Wide>(a[i]) * b[j] + carry;
      out[i + j] = static_cast<W>(v);
      carry = v >> kBits;
    }
    out[i + nb] = static_cast<W>(carry);
  }
}

// out := a * b mod B^n, a and b of n limbs each (out overlapping neither).
template <class W>
void MulLow(const W* a, const W* b, W* out, int n) noexcept {
  using Wide = typename LimbTraits<W>::Wide;
  constexpr int kBits = LimbTraits<W>::kBits;
  for (int k = 0; k < n; ++k) out[k] = 0;
  for (int i = 0; i < n; ++i) {
    Wide carry = 0;
    for (int j = 0; i + j < n; ++j) {
      const Wide v = out[i + j] + static_cast<Wide>(a[i]) * b[j] + carry;
      out[i + j] = static_cast<W>(v);
      carry = v >> kBits;
    }
  }
}

// Returns -1, 0 or 1 as a is below, equal to or above b (n limbs each).
template <class W>
int Compare(const W* a, const W* b, std::int16_t n) noexcept {
  for (int j = n - 1; j >= 0; --j) {
    if (a[j] != b[j]) return a[j] < b[j] ? -1 : 1;
  }
  return 0;
}

// result := a*b*R^-1 mod M, below R, by operand scanning with the reduction
// interleaved. Bounds: a, b below R. Invariant: at the end of every round the
// accumulator T (n + 2 limbs) is below 2R, so its limb n is 0 or 1, its limb
// n+1 is 0, and the final correction subtracts M at most once. The result is
// exactly the one mont_kernel.h's contract states (M subtracted only when the
// value reaches R); it may lie in [M, R).
// Aliasing: result may be a, b or both; it is written only at the end.
template <class W>
void MontMul(const W* a, const W* b, W* result, const W* m, W mont, std::int16_t n) noexcept {
  using Wide = typename LimbTraits<W>::Wide;
  constexpr int kBits = LimbTraits<W>::kBits;
  if (!CountOk<W>(n)) return;
  W t[LimbTraits<W>::kMaxLimbs + 2] = {};
  for (int i = 0; i < n; ++i) {
    // T += a * b[i]. Each step is at most (B-1) + (B-1) + (B-1)^2 = B^2 - 1.
    const Wide bi = b[i];
    Wide carry = 0;
    for (int j = 0; j < n; ++j) {
      const Wide v = t[j] + carry + static_cast<Wide>(a[j]) * bi;
      t[j] = static_cast<W>(v);
      carry = v >> kBits;
    }
    Wide v = t[n] + carry;
    t[n] = static_cast<W>(v);
    t[n + 1] = static_cast<W>(v >> kBits);  // assigned: limb n+1 is 0 here

    // T := (T + q*M) / B with q chosen so that the low limb cancels.
    const Wide q = static_cast<W>(static_cast<Wide>(t[0]) * mont);
    carry = (t[0] + q * m[0]) >> kBits;
    for (int j = 1; j < n; ++j) {
      v = t[j] + carry + q * m[j];
      t[j - 1] = static_cast<W>(v);
      carry = v >> kBits;
    }
    v = t[n] + carry;
    t[n - 1] = static_cast<W>(v);
    v = (v >> kBits) + t[n + 1];
    t[n] = static_cast<W>(v);
    t[n + 1] = static_cast<W>(v >> kBits);
  }
  // T is below 2R, so limb n is 0 or 1: M is subtracted exactly when it is 1
  // (once brings T below R), as a subtraction of M AND a mask, the same work
  // either way.
  SubtractMasked<W>(t, m, ct::MaskFromBit<W>(t[n]), n);
  for (int j = 0; j < n; ++j) result[j] = t[j];
  // The accumulator ends holding the result and may hold a secret product
  // (e*x' in the Schnorr response, from which x' follows); it does not stay
  // behind on the stack.
  SecureWipe(t, sizeof t);
}

// t := t*R^-1 mod M in place, by n rounds of t := (t + q*M)/B. No final
// subtraction: for t below R the result lies in [0, M]; it is 0 for t = 0 and
// exactly M for a non-zero multiple of M.
template <class W>
void MontReduce(W* t, const W* m, W mont, std::int16_t n) noexcept {
  using Wide = typename LimbTraits<W>::Wide;
  constexpr int kBits = LimbTraits<W>::kBits;
  if (n <= 0) return;
  for (int i = 0; i < n; ++i) {
    const Wide q = static_cast<W>(static_cast<Wide>(t[0]) * mont);
    Wide carry = (t[0] + q * m[0]) >> kBits;
    for (int j = 1; j < n; ++j) {
      const Wide v = t[j] + carry + q * m[j];
      t[j - 1] = static_cast<W>(v);
      carry = v >> kBits;
    }
    t[n - 1] = static_cast<W>(carry);
  }
}

// t := t + k, where limb i of k is taken by Load(i). Without a carry out of
// the top limb the sum is left as it is, even at or above M. With a carry,
// the result is what subtracting M until a subtraction borrows gives:
// R - M + ((t + k - R) mod M), below R.
// Bounds: M non-zero (odd); n at most kMaxLimbs (a larger count does
// nothing).
// Constant time in t and k: the sum's low n limbs are reduced modulo M by
// masked subtractions of M * 2^s for s from 16n - bitlen(M) down to 0 (a
// count that depends on M alone), and the carry picks the result by a mask.
template <class W, class Load>
void AddLimbsMod(W* t, Load load, const W* m, std::int16_t n) noexcept {
  using Wide = typename LimbTraits<W>::Wide;
  constexpr int kBits = LimbTraits<W>::kBits;
  if (!CountOk<W>(n)) return;
  Wide carry = 0;
  for (int i = 0; i < n; ++i) {
    const Wide v = t[i] + static_cast<Wide>(load(i)) + carry;
    t[i] = static_cast<W>(v);
    carry = v >> kBits;
  }
  const W take_reduced = ct::MaskFromBit(static_cast<W>(carry));

  // The public shift: 16n minus M's bit length.
  int top = n - 1;
  while (top > 0 && m[top] == 0) --top;
  int shift = kBits * (n - 1 - top);
  for (W v = m[top]; (v >> (kBits - 1)) == 0; v = static_cast<W>(v << 1)) ++shift;

  W u[LimbTraits<W>::kMaxLimbs];
  W d[LimbTraits<W>::kMaxLimbs];
  W ms[LimbTraits<W>::kMaxLimbs];
  for (int j = 0; j < n; ++j) u[j] = t[j];
  // ms := M * 2^shift, which fills the top bit of limb n-1 exactly.
  for (int j = 0; j < n; ++j) ms[j] = 0;
  for (int j = 0; j < n; ++j) {
    const int at = j + shift / kBits;
    const int bits = shift % kBits;
    if (at < n) ms[at] = static_cast<W>(ms[at] | static_cast<W>(m[j] << bits));
    if (bits != 0 && at + 1 < n) {
      ms[at + 1] = static_cast<W>(ms[at + 1] | static_cast<W>(m[j] >> (kBits - bits)));
    }
  }
  // Invariant: u < 2 * ms before each step, u < ms after it; so u < M at the end.
  for (int s = shift; s >= 0; --s) {
    for (int j = 0; j < n; ++j) d[j] = u[j];
    const W keep = ct::MaskFromBit(SubBorrow<W>(d, ms, n));  // all ones when u < ms
    for (int j = 0; j < n; ++j) u[j] = ct::Select(keep, u[j], d[j]);
    for (int j = 0; j < n; ++j) {
      const W next = j + 1 < n ? ms[j + 1] : 0;
      ms[j] = static_cast<W>((ms[j] >> 1) | static_cast<W>(next << (kBits - 1)));
    }
  }
  // R - M + u = (u - M) mod R, since u < M.
  SubBorrow<W>(u, m, n);
  for (int j = 0; j < n; ++j) t[j] = ct::Select(take_reduced, u[j], t[j]);
  SecureWipe(u, sizeof u);
  SecureWipe(d, sizeof d);
}

// result := R mod M, fully reduced (the Montgomery form of 1), by doubling
// 1 modulo M once per bit of R. Bounds: M odd, above 1.
template <class W>
void MontOne(W* result, const W* m, std::int16_t n) noexcept {
  constexpr int kBits = LimbTraits<W>::kBits;
  if (n <= 0) return;
  for (int j = 0; j < n; ++j) result[j] = 0;
  result[0] = 1;
  // Invariant: result is below M, so 2*result is below 2M and one
  // subtraction suffices; the bit shifted out of the top limb is the carry.
  for (int bit = 0; bit < kBits * n; ++bit) {
    W carry = 0;
    for (int j = 0; j < n; ++j) {
      const W top = static_cast<W>(result[j] >> (kBits - 1));
      result[j] = static_cast<W>(static_cast<W>(result[j] << 1) | carry);
      carry = top;
    }
    if (carry != 0 || Compare<W>(result, m, n) >= 0) SubBorrow<W>(result, m, n);
  }
}

}  // namespace mpcore
}  // namespace cf
