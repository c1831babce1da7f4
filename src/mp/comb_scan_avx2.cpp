// The comb scan with AVX2: a 64-byte entry is two 256-bit words, and the mask
// of entry i is a compare of i with the digit in all eight lanes at once.
// Constant time as comb_scan.h says: all 16 entries are loaded, each ANDed
// with its mask (all ones for the wanted one, zero otherwise) and ORed in.
#include "mp/comb_scan.h"

#ifdef CF_COMB_SCAN_AVX2

#include <immintrin.h>

namespace cf {

__attribute__((target("avx2"))) void CombScanAvx2(const std::uint16_t (*row)[kGroupLimbs],
                                                  unsigned digit,
                                                  std::uint16_t out[kGroupLimbs]) noexcept {
  const __m256i want = _mm256_set1_epi32(static_cast<int>(digit));
  const __m256i one = _mm256_set1_epi32(1);
  __m256i index = _mm256_setzero_si256();
  // Two pairs of accumulators (even and odd entries) so that consecutive
  // entries do not wait on one another's OR.
  __m256i lo0 = _mm256_setzero_si256();
  __m256i hi0 = _mm256_setzero_si256();
  __m256i lo1 = _mm256_setzero_si256();
  __m256i hi1 = _mm256_setzero_si256();
  for (int i = 0; i < kCombEntries; i += 2) {
    const auto* e0 = reinterpret_cast<const __m256i*>(row[i]);
    const auto* e1 = reinterpret_cast<const __m256i*>(row[i + 1]);
    const __m256i m0 = _mm256_cmpeq_epi32(index, want);
    index = _mm256_add_epi32(index, one);
    const __m256i m1 = _mm256_cmpeq_epi32(index, want);
    index = _mm256_add_epi32(index, one);
    lo0 = _mm256_or_si256(lo0, _mm256_and_si256(_mm256_loadu_si256(e0), m0));
    hi0 = _mm256_or_si256(hi0, _mm256_and_si256(_mm256_loadu_si256(e0 + 1), m0));
    lo1 = _mm256_or_si256(lo1, _mm256_and_si256(_mm256_loadu_si256(e1), m1));
    hi1 = _mm256_or_si256(hi1, _mm256_and_si256(_mm256_loadu_si256(e1 + 1), m1));
  }
  auto* o = reinterpret_cast<__m256i*>(out);
  _mm256_storeu_si256(o, _mm256_or_si256(lo0, lo1));
  _mm256_storeu_si256(o + 1, _mm256_or_si256(hi0, hi1));
}

}  // namespace cf

#endif
