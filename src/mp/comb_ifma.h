// The commitment's comb power with AVX-512 IFMA, eight products at a time
// (comb_ifma.cpp says how). The arithmetic sets that name it use it in place
// of the one-product-per-digit comb of mp/comb_power.h; both give a value
// congruent to g^e * R mod P, below R, so every commitment is the same.
#pragma once

#include <cstddef>
#include <cstdint>

#include "mp/mont_kernel.h"
#include "mp/params.h"

namespace cf {

#if (defined(__x86_64__) || defined(__i386__)) && !defined(CF_PORTABLE_ONLY)
#define CF_COMB_IFMA 1
// A CombPowerFn (mp/mont_kernel.h), in constant time; set.mul512 makes the
// one scalar product at the end. Needs AVX-512F and AVX-512 IFMA, and the
// operating system's saving of the 512-bit state.
void CombPowerIfma(const MontKernelSet& set, const std::uint8_t e[18],
                   std::uint16_t a[kGroupLimbs]) noexcept;
// A JointPowerFn (mp/mont_kernel.h): one pass over both combs, then
// set.mul512's one scalar product. Variable time; for public numbers only.
// Needs what CombPowerIfma needs.
void JointPowerIfma(const MontKernelSet& set, const std::uint8_t s[18], const std::uint8_t e[9],
                    std::uint16_t a[kGroupLimbs]) noexcept;
// Stack below the caller that the vector body may have used: its frame is
// 1.2 KiB with GCC 12 -O2 on x86-64 and 2.8 KiB on x86-32, 9.6 KiB
// unoptimised and 44 KiB unoptimised under AddressSanitizer.
#if defined(__SANITIZE_ADDRESS__)
#define CF_IFMA_FRAME_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define CF_IFMA_FRAME_ASAN 1
#endif
#endif
#if defined(CF_IFMA_FRAME_ASAN)
inline constexpr std::size_t kIfmaFrameBytes = 65536;
#elif defined(__OPTIMIZE__)
inline constexpr std::size_t kIfmaFrameBytes = 4096;
#else
inline constexpr std::size_t kIfmaFrameBytes = 16384;
#endif
#endif

}  // namespace cf
