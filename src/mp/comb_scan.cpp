// The portable comb scan, and the same loop compiled for SSE2 on x86-32.
#include "mp/comb_scan.h"

#include <cstring>
#include <type_traits>

#include "constant_time.h"

namespace cf {
namespace {

// The words of the entry (of the target's register width, so that the mask is
// made in one register) are kept in locals, which the compiler holds in
// registers, four 128-bit ones where it has SSE2.
using ScanWord = std::conditional_t<sizeof(void*) >= 8, std::uint64_t, std::uint32_t>;

[[gnu::always_inline]] inline void Scan(const std::uint16_t (*row)[kGroupLimbs], unsigned digit,
                                        std::uint16_t out[kGroupLimbs]) noexcept {
  constexpr int kLimbsPerWord = sizeof(ScanWord) / 2;
  constexpr int kWords = kGroupLimbs / kLimbsPerWord;
  ScanWord acc[kWords] = {};
  for (unsigned i = 0; i < static_cast<unsigned>(kCombEntries); ++i) {
    // (i ^ digit) - 1 wraps to all ones exactly when i == digit (both are
    // below 2^31), so its top bit says whether this is the entry.
    const auto mask = ct::MaskFromBit(static_cast<ScanWord>(((i ^ digit) - 1u) >> 31));
#pragma GCC unroll 16
    for (int w = 0; w < kWords; ++w) {
      ScanWord v;
      std::memcpy(&v, row[i] + kLimbsPerWord * w, sizeof v);
      acc[w] |= v & mask;
    }
  }
  std::memcpy(out, acc, sizeof acc);
}

}  // namespace

void CombScanPortable(const std::uint16_t (*row)[kGroupLimbs], unsigned digit,
                      std::uint16_t out[kGroupLimbs]) noexcept {
  Scan(row, digit, out);
}

#ifdef CF_COMB_SCAN_SSE2
__attribute__((target("sse2"))) void CombScanSse2(const std::uint16_t (*row)[kGroupLimbs],
                                                  unsigned digit,
                                                  std::uint16_t out[kGroupLimbs]) noexcept {
  Scan(row, digit, out);
}
#endif

}  // namespace cf
