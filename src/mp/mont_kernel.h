// Montgomery kernels of wider limbs behind MpMontMul.
//
// The 16-bit routines of mp.h and their std::uint16_t arrays stay the
// interface. On a little-endian machine the bytes of 32 limbs of 16 bits are
// the bytes of 8 limbs of 64 bits (or 16 of 32 bits), so a kernel of wider
// limbs can do the work wherever R stays the same: for 32-limb moduli such as
// the group prime P (R = 2^512) and for 10-limb moduli such as the seal
// modulus (R = 2^160, 5 limbs of 32 bits). Every other count, the order Q's
// 9 limbs (R = 2^144) among them, stays on the 16-bit code, which is also
// the reference every kernel is tested against.
//
// The contract of a kernel, identical to the 16-bit MontMul bit for bit:
//   result := (a*b + q*M) / R with q = -a*b*M^-1 mod R (q is unique mod R,
//   so every limb size finds the same one), then M is subtracted only while
//   that value reaches R; never "while at least M". For a, b below R the
//   value is below R + M, so at most one subtraction happens, and results in
//   [M, R) are kept as they are. Those representatives flow on into the
//   exponentiations and, modulo Q, into the signature's s, so a kernel that
//   reduced them further would change signatures.
//   Operands: any a, b below R, M odd with n limbs; result may be a, b or
//   both and is written last. mont is -M^-1 mod 2^64 (a 32-bit kernel takes
//   its low half).
//   Constant time: no kernel takes a branch or makes a memory access whose
//   address depends on the values of a, b or the product (only on the
//   addresses and on n). The correction is a subtraction of M AND a mask
//   made from the top limb, done whether or not it takes anything away.
//   The product may be secret, so no kernel leaves a limb of its accumulator
//   in memory other than result: the mulx/adx kernel keeps its accumulator in
//   registers; the others wipe theirs before returning and then overwrite
//   their own stack frame (WipeKernelFrame).
//
// A kernel set brings, beside the products and the reduction, the comb
// table's masked scan (mp/comb_scan.h) and the powers of g made from the comb
// (mp/comb_power.h, and mp/comb_ifma.h eight products at a time). Every slot
// of a set holds a function: the 16-bit set's products are the 16-bit code
// itself (MontMul512Limb16 and its kin below).
//
// The kernel sets are the variants of the "arithmetic" family
// (platform/variants.h); with the portable code forced (platform/cpu.h) the
// 16-bit set is the one in use and MpMontMul runs the 16-bit code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "constant_time.h"
#include "mp/params.h"
#include "platform/variants.h"

namespace cf {

// The kernels read and write 16-bit limb arrays as wider words, which is the
// same number only on a little-endian machine; elsewhere only the 16-bit set
// is registered.
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
#define CF_MONT_WIDE 1
#endif

struct MontKernelSet;

using MontKernel = void (*)(const std::uint16_t* a, const std::uint16_t* b, std::uint16_t* result,
                            const std::uint16_t* m, std::uint64_t mont) noexcept;

// t := t*R^-1 mod M in place, MpMontReduce's contract: (t + q*M)/R with
// q = -t*M^-1 mod R and no final subtraction, so the result is in [0, M].
using MontReduceKernel = void (*)(std::uint16_t* t, const std::uint16_t* m,
                                  std::uint64_t mont) noexcept;

// out := row[digit] of the comb table (mp/params.h) for digit below
// kCombEntries, by reading every entry of the row. out may not overlap the
// row.
using CombScanFn = void (*)(const std::uint16_t (*row)[kGroupLimbs], unsigned digit,
                            std::uint16_t out[kGroupLimbs]) noexcept;

// a := g^e * R mod P, below R (not reduced), for any 18-byte e, in constant
// time, with the products and the scan of set (the set the power belongs
// to). The powers of all sets are congruent, so every commitment is the same.
using CombPowerFn = void (*)(const MontKernelSet& set, const std::uint8_t e[18],
                             std::uint16_t a[kGroupLimbs]) noexcept;

// a := g^s * y^e * R mod P, below R (not reduced), y the built-in key's
// (kKeyCombTable, which must not be null), for any 18-byte s and 9-byte e,
// with set's products. Variable time: for public numbers only.
using JointPowerFn = void (*)(const MontKernelSet& set, const std::uint8_t s[18],
                              const std::uint8_t e[9], std::uint16_t a[kGroupLimbs]) noexcept;

// One set of kernels: products for 32-limb moduli (R = 2^512) and for 10-limb
// moduli (R = 2^160), the reduction for 32-limb moduli, the comb scan, the
// comb power and verification's joint power of g and the built-in key.
// verify_by_comb is the one choice left to the callers: set when this set's
// comb powers beat the windows, so that verification takes g^s from power
// (g^s * y^e from joint for the built-in key) and keeps the windows for y^e
// alone; clear, and verification runs on the windows (MpMultiExp).
struct MontKernelSet {
  MontKernel mul512;
  MontKernel mul160;
  MontReduceKernel reduce512;
  CombScanFn scan;
  CombPowerFn power;
  JointPowerFn joint;
  bool verify_by_comb;
};

// The family of sets, slowest first: "16-bit", then what the build and
// target add ("32-bit", "64-bit", "32-bit x86 assembly", "32-bit x86 SSE2",
// "32-bit x86 SSE2, AVX2 scan", "32-bit x86 SSE2, AVX-512 IFMA comb",
// "64-bit mulx/adx", "64-bit mulx/adx, AVX2 scan", "64-bit mulx/adx, AVX-512
// IFMA comb").
VariantFamily& MpKernelFamily() noexcept;

// Set i of the family (i below MpKernelFamily().count); call its kernels only
// where VariantAvailable says the processor runs them.
const MontKernelSet& MpKernelSetAt(std::size_t i) noexcept;

// The set in use.
inline const MontKernelSet& MpKernels() noexcept {
  return MpKernelSetAt(VariantInUse(MpKernelFamily()));
}

// -M^-1 mod 2^64 for an odd M of at least four limbs, from its low four, by
// Newton's iteration: M is its own inverse modulo 8, and each step doubles
// the number of correct low bits.
inline std::uint64_t WideMontOf(const std::uint16_t* m) noexcept {
  const std::uint64_t m0 = m[0] | (static_cast<std::uint64_t>(m[1]) << 16) |
                           (static_cast<std::uint64_t>(m[2]) << 32) |
                           (static_cast<std::uint64_t>(m[3]) << 48);
  std::uint64_t inv = m0;
  for (int i = 0; i < 5; ++i) inv *= 2u - m0 * inv;
  return 0u - inv;
}

// MpMontMul's test before it hands a product to a kernel: *mont :=
// -M^-1 mod 2^64 (M odd, at least four limbs) when mont16 is -M^-1 mod 2^16,
// from mont16 by two Newton steps. Returns false when mont16 is not that
// constant for M, in which case the caller keeps to the 16-bit code, whose
// result follows whatever constant it is given.
inline bool WideMontConstant(const std::uint16_t* m, std::uint16_t mont16,
                             std::uint64_t* mont) noexcept {
  const std::uint64_t m0 = m[0] | (static_cast<std::uint64_t>(m[1]) << 16) |
                           (static_cast<std::uint64_t>(m[2]) << 32) |
                           (static_cast<std::uint64_t>(m[3]) << 48);
  const std::uint16_t inv16 = static_cast<std::uint16_t>(0u - mont16);  // M^-1 mod 2^16
  // In 32-bit arithmetic: two 16-bit values would multiply as int and overflow.
  if (static_cast<std::uint16_t>(static_cast<std::uint32_t>(m0 & 0xFFFFu) * inv16) != 1u)
    return false;
  std::uint64_t inv = inv16;
  inv *= 2u - m0 * inv;  // mod 2^32
  inv *= 2u - m0 * inv;  // mod 2^64
  *mont = 0u - inv;
  return true;
}

// Zeroes a kernel's accumulator a word at a time (SecureWipe goes byte by
// byte, which would cost a kernel a quarter of its time); the stores are
// volatile so that none is dropped.
template <class W, std::size_t N>
inline void WipeAccumulator(W (&t)[N]) noexcept {
  volatile W* p = t;
  for (std::size_t i = 0; i < N; ++i) p[i] = 0;
  __asm__ __volatile__("" : : "r"(t) : "memory");
}

// The final correction of the C++ and x86-32 kernels: the value t + top * R
// (t of n words of type W, top 0 or 1, the value below R + M) less M when it
// reaches R, that is when top is 1, and never merely because it is at least
// M. Constant time: M AND a mask made from top is subtracted in either case,
// and each borrow comes from the words' bits, not from a comparison. t and m
// are read and written as little-endian words through memcpy (t may be a
// 16-bit limb array), in place: no temporary holds a result word.
template <class W>
inline void SubtractWhileReachingR(void* t, W top, const void* m, int n) noexcept {
  auto* tb = static_cast<unsigned char*>(t);
  const auto* mb = static_cast<const unsigned char*>(m);
  const W mask = ct::MaskFromBit(top);
  W borrow = 0;
  for (int j = 0; j < n; ++j) {
    W tj, mj;
    std::memcpy(&tj, tb + sizeof(W) * static_cast<std::size_t>(j), sizeof tj);
    std::memcpy(&mj, mb + sizeof(W) * static_cast<std::size_t>(j), sizeof mj);
    mj &= mask;
    const W d = static_cast<W>(tj - mj - borrow);  // mod 2^w
    // The borrow out of tj - mj - borrow, from the top bits alone.
    borrow = static_cast<W>(((~tj & mj) | (~(tj ^ mj) & d)) >> (8 * sizeof(W) - 1));
    std::memcpy(tb + sizeof(W) * static_cast<std::size_t>(j), &d, sizeof d);
  }
}

// Register spills: with few registers (the 32-bit targets), with whole loops
// unrolled (-O3) or in a leaf function's red zone (x86-64), the compiler
// keeps limbs of the sums, and so of the result, in stack slots beyond reach
// of the accumulator's wipe. The C++ kernels therefore do their work in a
// function of their own and then call WipeKernelFrame from the same depth,
// which overwrites kKernelFrameBytes below it: more than their frames take
// with GCC and clang at -O0 to -O3 on these targets. The mulx/adx kernel
// does all of its work, the correction and the store of the result included,
// in registers inside its assembly, so nothing of the product reaches its
// frame in any build; unoptimised builds still give it the same pass. The
// 16-bit code behind MpMontMul always takes it. AddressSanitizer's
// redzones around every local of an unoptimised build make the frames of the
// masked correction's callers larger than 1 KiB, so such a build wipes twice
// as much.
#if defined(__SANITIZE_ADDRESS__)
#define CF_KERNEL_FRAME_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define CF_KERNEL_FRAME_ASAN 1
#endif
#endif
#ifdef CF_KERNEL_FRAME_ASAN
inline constexpr std::size_t kKernelFrameBytes = 2048;
#else
inline constexpr std::size_t kKernelFrameBytes = 1024;
#endif
void WipeKernelFrame() noexcept;

// The kernels, for the picker (each in its own file).
//
// The 16-bit code in a kernel's shape (mont is cut to its low 16 bits), and
// MpMontMul's own product for every count: the 16-bit product in a frame of
// its own, then WipeKernelFrame.
void MontMulLimb16(const std::uint16_t* a, const std::uint16_t* b, std::uint16_t* result,
                   const std::uint16_t* m, std::uint16_t mont, std::int16_t n) noexcept;
void MontMul512Limb16(const std::uint16_t* a, const std::uint16_t* b, std::uint16_t* result,
                      const std::uint16_t* m, std::uint64_t mont) noexcept;
void MontMul160Limb16(const std::uint16_t* a, const std::uint16_t* b, std::uint16_t* result,
                      const std::uint16_t* m, std::uint64_t mont) noexcept;
void MontReduce512Limb16(std::uint16_t* t, const std::uint16_t* m, std::uint64_t mont) noexcept;
void MontMul512Limb32(const std::uint16_t* a, const std::uint16_t* b, std::uint16_t* result,
                      const std::uint16_t* m, std::uint64_t mont) noexcept;
void MontMul160Limb32(const std::uint16_t* a, const std::uint16_t* b, std::uint16_t* result,
                      const std::uint16_t* m, std::uint64_t mont) noexcept;
void MontReduce512Limb32(std::uint16_t* t, const std::uint16_t* m, std::uint64_t mont) noexcept;
#if defined(__SIZEOF_INT128__) && defined(CF_MONT_WIDE)
#define CF_MONT_LIMB64 1
void MontMul512Limb64(const std::uint16_t* a, const std::uint16_t* b, std::uint16_t* result,
                      const std::uint16_t* m, std::uint64_t mont) noexcept;
void MontReduce512Limb64(std::uint16_t* t, const std::uint16_t* m, std::uint64_t mont) noexcept;
#endif
#if defined(__x86_64__) && !defined(CF_PORTABLE_ONLY)
#define CF_MONT_ADX 1
// Needs bmi2 and adx.
void MontMul512Adx(const std::uint16_t* a, const std::uint16_t* b, std::uint16_t* result,
                   const std::uint16_t* m, std::uint64_t mont) noexcept;
#endif

#if defined(__i386__) && !defined(CF_PORTABLE_ONLY)
#define CF_MONT_X86 1
// x86-32 assembly, no processor feature beyond the 386's.
void MontMul512X86(const std::uint16_t* a, const std::uint16_t* b, std::uint16_t* result,
                   const std::uint16_t* m, std::uint64_t mont) noexcept;
void MontMul160X86(const std::uint16_t* a, const std::uint16_t* b, std::uint16_t* result,
                   const std::uint16_t* m, std::uint64_t mont) noexcept;
#define CF_MONT_SSE2 1
// x86-32 assembly with SSE2 (pmuludq).
void MontMul512Sse2(const std::uint16_t* a, const std::uint16_t* b, std::uint16_t* result,
                    const std::uint16_t* m, std::uint64_t mont) noexcept;
#endif

}  // namespace cf
