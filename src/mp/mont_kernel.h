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
// The kernel sets are the variants of the "arithmetic" family
// (platform/variants.h); with the portable code forced (platform/cpu.h) the
// 16-bit set is the one in use and MpMontMul runs the 16-bit code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "mp/comb_ifma.h"
#include "mp/comb_scan.h"
#include "platform/variants.h"

namespace cf {

using MontKernel = void (*)(const std::uint16_t* a, const std::uint16_t* b, std::uint16_t* result,
                            const std::uint16_t* m, std::uint64_t mont) noexcept;

// t := t*R^-1 mod M in place, MpMontReduce's contract: (t + q*M)/R with
// q = -t*M^-1 mod R and no final subtraction, so the result is in [0, M].
using MontReduceKernel = void (*)(std::uint16_t* t, const std::uint16_t* m,
                                  std::uint64_t mont) noexcept;

// One set of kernels: products for 32-limb moduli (R = 2^512) and for 10-limb
// moduli (R = 2^160), the reduction for 32-limb moduli, and the comb table's
// masked scan (mp/comb_scan.h) that goes with them, and the comb power
// (mp/comb_ifma.h) when the set has one of its own, with verification's
// joint power of g and the built-in key. A null product or reduction leaves
// that size to the 16-bit code; a null scan is the portable one; a null
// power is the comb of one product per digit; a null joint power leaves
// verification to the windows.
struct MontKernelSet {
  MontKernel mul512;
  MontKernel mul160;
  MontReduceKernel reduce512;
  CombScanFn scan;
  CombPowerFn power;
  JointPowerFn joint;
};

// The family of sets, slowest first: "16-bit" (every entry null), "32-bit",
// then what the build and target add ("64-bit", "32-bit x86 assembly",
// "32-bit x86 SSE2", "32-bit x86 SSE2, AVX2 scan", "32-bit x86 SSE2, AVX-512
// IFMA comb", "64-bit mulx/adx", "64-bit mulx/adx, AVX2 scan", "64-bit
// mulx/adx, AVX-512 IFMA comb").
VariantFamily& MpKernelFamily() noexcept;

// Set i of the family (i below MpKernelFamily().count); call its kernels only
// where VariantAvailable says the processor runs them.
const MontKernelSet& MpKernelSetAt(std::size_t i) noexcept;

// The set in use.
inline const MontKernelSet& MpKernels() noexcept {
  return MpKernelSetAt(VariantInUse(MpKernelFamily()));
}

// -M^-1 mod 2^64 from M's low four limbs (M odd, at least four limbs) and
// the 16-bit constant mont16 = -M^-1 mod 2^16, by two Newton steps. Returns
// false when mont16 is not that constant for M, in which case the caller
// keeps to the 16-bit code, whose result follows whatever constant it is
// given.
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
  W mask = static_cast<W>(W{0} - top);
  __asm__("" : "+r"(mask));  // the compiler may not branch on what mask can be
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
void MontMul512Limb32(const std::uint16_t* a, const std::uint16_t* b, std::uint16_t* result,
                      const std::uint16_t* m, std::uint64_t mont) noexcept;
void MontMul160Limb32(const std::uint16_t* a, const std::uint16_t* b, std::uint16_t* result,
                      const std::uint16_t* m, std::uint64_t mont) noexcept;
void MontReduce512Limb32(std::uint16_t* t, const std::uint16_t* m, std::uint64_t mont) noexcept;
#if defined(__SIZEOF_INT128__)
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
