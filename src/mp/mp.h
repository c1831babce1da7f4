// Fixed-width unsigned integers with 16-bit limbs, and the Montgomery
// arithmetic of the public-key operations.
//
// An MpInt is an array of n std::uint16_t limbs, least significant first,
// with no length, sign or normalisation; n is fixed by the modulus the number
// belongs to (32 for the group prime P, 9 for the subgroup order Q, 10 for
// the seal modulus) and passed as a signed 16-bit count. Every routine does
// nothing when its count is 0 or below. Byte strings are little-endian.
//
// A modulus M is odd, has n limbs and comes with mont = -M^-1 mod 2^16.
// R = 2^(16n). Residues travel in Montgomery form a*R mod M and are kept only
// almost reduced: any representative below R is valid, and only MpMontReduce
// brings a value into [0, M].
//
// Nothing here allocates, fails or reports; preconditions are the caller's.
// All routines are re-entrant. MpFromBytes, MpToBytes, MpMontMul (every
// kernel behind it too), MpMontReduce and MpSubtract are constant time: no
// branch and no memory address depends on the values, only on the counts.
// So is MpAddBytesMod. MpNextWindow and MpMultiExpGroup depend on the
// exponents: they are for public values.
#pragma once

#include <cstdint>

namespace cf {

// limbs := the first `count` bytes of `bytes`; writes ceil(count/2) limbs and
// nothing beyond. Limb i is byte 2i plus 256 * byte 2i+1; for an odd count
// the last limb is the last byte alone.
void MpFromBytes(const std::uint8_t* bytes, std::int16_t count, std::uint16_t* limbs) noexcept;

// bytes := `count` bytes of the number, reading ceil(count/2) limbs; for an
// odd count only the low half of the last limb is written.
void MpToBytes(const std::uint16_t* limbs, std::int16_t count, std::uint8_t* bytes) noexcept;

// result := a*b*R^-1 mod M, below R but possibly in [M, R): the exact value
// and its final subtraction are stated once, in mont_kernel.h's contract.
// n at most 32. result may be a, b or both (a squaring passes one buffer
// three times); it is written last. The local accumulator is wiped before
// returning, since the product may be secret.
void MpMontMul(const std::uint16_t* a, const std::uint16_t* b, std::uint16_t* result,
               const std::uint16_t* m, std::uint16_t mont, std::int16_t n) noexcept;

// t := t*R^-1 mod M in place, with no final subtraction: the result is in
// [0, M]. 0 gives 0; a non-zero multiple of M (M itself included) gives M.
void MpMontReduce(std::uint16_t* t, const std::uint16_t* m, std::uint16_t mont,
                  std::int16_t n) noexcept;

// t := t + k, k the little-endian value of `count` bytes (callers pass
// count = 2n; bytes past `count` count as zero). If the sum does not carry out
// of limb n-1 it is kept as it is, even at or above M; otherwise M is
// subtracted until a subtraction borrows, which leaves a value below R
// congruent to the sum (R - M + ((sum - R) mod M)). n at most 32. Constant
// time in t and the bytes: the result is formed by masks, not by a loop that
// runs until the borrow.
void MpAddBytesMod(std::uint16_t* t, const std::uint8_t* bytes, std::int16_t count,
                   const std::uint16_t* m, std::int16_t n) noexcept;

// t := (t - s) mod R; the final borrow is dropped. t may be s.
void MpSubtract(std::uint16_t* t, const std::uint16_t* s, std::int16_t n) noexcept;

// Sliding windows over a 24-bit sub-exponent held in the three bytes sub[0..2]
// (little-endian). On entry *position is the bit index of the last window
// found, 24 before the first. Finds the next window strictly below it: an odd
// value of at most `width` bits (fewer only where the sub-exponent ends) whose
// top bit is the highest set bit below *position, crossing a byte boundary
// when needed. On return *position is the bit index of the window's lowest
// bit and *index is (value - 1)/2. When no set bit remains, *position becomes
// -1 and *index is left unchanged; from 0 or below, *position only steps down
// by one. A position above 24 counts as 24; a width outside 1 to 8 does
// nothing.
void MpNextWindow(const std::uint8_t* sub, std::int16_t* position, std::int16_t width,
                  std::int16_t* index) noexcept;

// Simultaneous exponentiation over any 32-limb group: MpMultiExp
// (mp/schnorr.h, the built-in group) with modulus p, its constant mont and a
// fixed-base table whose entry [j][i] is B_j^(2i+1)*R mod P (any
// representative below R). p must be odd and above 1.
void MpMultiExpGroup(std::uint16_t* result, const std::uint8_t* first,
                     const std::uint16_t (*variable_table)[32], const std::uint8_t* second,
                     const std::uint16_t* p, std::uint16_t mont,
                     const std::uint16_t (*fixed_table)[8][32]) noexcept;

// The Montgomery constant -m^-1 mod 2^w of an odd modulus whose lowest
// w-bit limb is m0 (W is std::uint16_t or std::uint32_t), by Newton's
// iteration: m0 is its own inverse modulo 8, and each step doubles the
// number of correct low bits.
template <class W>
constexpr W MpMontConstant(W m0) noexcept {
  const std::uint64_t m = m0;
  std::uint64_t inv = m;
  for (int i = 0; i < 4; ++i) inv *= 2 - m * inv;
  return static_cast<W>(0 - inv);
}
static_assert(MpMontConstant<std::uint16_t>(1) == 0xFFFF);
static_assert(static_cast<std::uint16_t>(MpMontConstant<std::uint16_t>(0x1235) * 0x1235u) ==
              0xFFFF);

}  // namespace cf
