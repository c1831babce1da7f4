// The comb scan with AVX2, in assembly: a 64-byte entry is two 256-bit words,
// and the mask of entry i is a compare of i with the digit in all eight
// lanes at once. All 16 entries are loaded, each ANDed with its mask (all
// ones for the wanted one, zero otherwise) and ORed into the two
// accumulators; the loop's count and addresses are the row's, never the
// digit's. The work stays in seven vector registers (x86-32 has eight), so no
// build spills a word of the entry to the stack; the registers that held it
// are cleared before the block ends, and only out receives it.
#include "mp/comb_scan.h"

#ifdef CF_COMB_SCAN_AVX2

namespace cf {

static_assert(kCombEntries == 16 && kGroupLimbs == 32);

__attribute__((target("avx2"))) void CombScanAvx2(const std::uint16_t (*row)[kGroupLimbs],
                                                  unsigned digit,
                                                  std::uint16_t out[kGroupLimbs]) noexcept {
  const void* entry = row;
  unsigned count = kCombEntries;
  __asm__ __volatile__(
      "vmovd %[digit], %%xmm0\n\t"
      "vpbroadcastd %%xmm0, %%ymm0\n\t"      // ymm0: the digit in every lane
      "vpxor %%ymm1, %%ymm1, %%ymm1\n\t"     // ymm1: i in every lane
      "vpcmpeqd %%ymm2, %%ymm2, %%ymm2\n\t"  // ymm2: -1, to step i
      "vpxor %%ymm5, %%ymm5, %%ymm5\n\t"     // ymm5, ymm6: the entry's two halves
      "vpxor %%ymm6, %%ymm6, %%ymm6\n\t"
      "1:\n\t"
      "vpcmpeqd %%ymm0, %%ymm1, %%ymm3\n\t"  // ymm3: all ones when i == digit
      "vpand (%[entry]), %%ymm3, %%ymm4\n\t"
      "vpor %%ymm4, %%ymm5, %%ymm5\n\t"
      "vpand 32(%[entry]), %%ymm3, %%ymm4\n\t"
      "vpor %%ymm4, %%ymm6, %%ymm6\n\t"
      "vpsubd %%ymm2, %%ymm1, %%ymm1\n\t"
      "add $64, %[entry]\n\t"
      "dec %[count]\n\t"
      "jnz 1b\n\t"
      "vmovdqu %%ymm5, (%[out])\n\t"
      "vmovdqu %%ymm6, 32(%[out])\n\t"
      "vpxor %%ymm4, %%ymm4, %%ymm4\n\t"
      "vpxor %%ymm5, %%ymm5, %%ymm5\n\t"
      "vpxor %%ymm6, %%ymm6, %%ymm6\n\t"
      "vzeroupper\n\t"
      : [entry] "+r"(entry), [count] "+r"(count)
      : [digit] "r"(digit), [out] "r"(out)
      : "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "cc", "memory");
}

}  // namespace cf

#endif
