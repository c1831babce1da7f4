// The comb table's masked scan: one entry of a row of kCombEntries, picked
// by a secret digit, read by reading every entry of the row.
//
// The portable scan works on words of the register width; on x86-32 the same
// loop compiled for SSE2 keeps the entry in vector registers instead of
// spilling 32-bit halves, and with AVX2 the entry is two 256-bit words. The
// arithmetic kernel sets (mp/mont_kernel.h) carry the scan that goes with
// them. Every scan writes the same 64 bytes.
// Constant time: every scan reads all kCombEntries entries of the row at
// addresses that depend on the row alone, and keeps the wanted one by a mask
// made by arithmetic from i and the digit (a compare of vector lanes in the
// AVX2 scan), never by a branch; the digit steers no branch and no address. What a scan leaves in
// registers is overwritten by the products that follow; its stack slots are the callers'
// WipeKernelFrame's.
#pragma once

#include <cstdint>

#include "mp/mont_kernel.h"
#include "mp/params.h"

namespace cf {

// Each is a CombScanFn (mp/mont_kernel.h): out := row[digit] for digit below
// kCombEntries. out may not overlap the row.
void CombScanPortable(const std::uint16_t (*row)[kGroupLimbs], unsigned digit,
                      std::uint16_t out[kGroupLimbs]) noexcept;
#if (defined(__x86_64__) || defined(__i386__)) && !defined(CF_PORTABLE_ONLY)
#define CF_COMB_SCAN_AVX2 1
void CombScanAvx2(const std::uint16_t (*row)[kGroupLimbs], unsigned digit,
                  std::uint16_t out[kGroupLimbs]) noexcept;
#endif
#if defined(__i386__) && !defined(CF_PORTABLE_ONLY)
#define CF_COMB_SCAN_SSE2 1
void CombScanSse2(const std::uint16_t (*row)[kGroupLimbs], unsigned digit,
                  std::uint16_t out[kGroupLimbs]) noexcept;
#endif

}  // namespace cf
