// The Montgomery kernel sets as a variant family.
#include <cstring>
#include <iterator>

#include "mp/mont_kernel.h"
#include "platform/cpu.h"
#include "platform/variants.h"

namespace cf {
namespace {

// The kernels read and write 16-bit limb arrays as wider words, which is the
// same number only on a little-endian machine; elsewhere only the 16-bit set
// is compiled in.
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
#define CF_MONT_WIDE 1
#endif

constexpr VariantInfo kInfo[] = {
    {"16-bit", kNeedsNothing},
#ifdef CF_MONT_WIDE
    {"32-bit", kNeedsNothing},
#ifdef CF_MONT_LIMB64
    {"64-bit", kNeedsNothing},
#endif
#ifdef CF_MONT_X86
    {"32-bit x86 assembly", kNeedsNothing},
#endif
#ifdef CF_MONT_SSE2
    {"32-bit x86 SSE2", kNeedsSse2},
    {"32-bit x86 SSE2, AVX2 scan", kNeedsSse2 | kNeedsAvx2},
    {"32-bit x86 SSE2, AVX-512 IFMA comb", kNeedsSse2 | kNeedsAvx2 | kNeedsAvx512Ifma},
#endif
#ifdef CF_MONT_ADX
    {"64-bit mulx/adx", kNeedsBmi2 | kNeedsAdx},
    {"64-bit mulx/adx, AVX2 scan", kNeedsBmi2 | kNeedsAdx | kNeedsAvx2},
    {"64-bit mulx/adx, AVX-512 IFMA comb", kNeedsBmi2 | kNeedsAdx | kNeedsAvx2 | kNeedsAvx512Ifma},
#endif
#endif
};

// The SSE2 product comes with the SSE2 scan, the x86-32 build's fastest
// without AVX2; the other sets without an AVX2 scan take the portable one.
constexpr MontKernelSet kSets[] = {
    {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
#ifdef CF_MONT_WIDE
    {MontMul512Limb32, MontMul160Limb32, MontReduce512Limb32, nullptr, nullptr, nullptr},
#ifdef CF_MONT_LIMB64
    {MontMul512Limb64, MontMul160Limb32, MontReduce512Limb64, nullptr, nullptr, nullptr},
#endif
#ifdef CF_MONT_X86
    {MontMul512X86, MontMul160X86, MontReduce512Limb32, nullptr, nullptr, nullptr},
#endif
#ifdef CF_MONT_SSE2
    {MontMul512Sse2, MontMul160X86, MontReduce512Limb32, CombScanSse2, nullptr, nullptr},
    {MontMul512Sse2, MontMul160X86, MontReduce512Limb32, CombScanAvx2, nullptr, nullptr},
    {MontMul512Sse2, MontMul160X86, MontReduce512Limb32, CombScanAvx2, CombPowerIfma,
     JointPowerIfma},
#endif
#ifdef CF_MONT_ADX
    {MontMul512Adx, MontMul160Limb32, MontReduce512Limb64, nullptr, nullptr, nullptr},
    {MontMul512Adx, MontMul160Limb32, MontReduce512Limb64, CombScanAvx2, nullptr, nullptr},
    {MontMul512Adx, MontMul160Limb32, MontReduce512Limb64, CombScanAvx2, CombPowerIfma,
     JointPowerIfma},
#endif
#endif
};
static_assert(std::size(kInfo) == std::size(kSets));

constinit VariantFamily g_family{"arithmetic", kInfo, std::size(kInfo)};

}  // namespace

VariantFamily& MpKernelFamily() noexcept {
  return g_family;
}

const MontKernelSet& MpKernelSetAt(std::size_t i) noexcept {
  return kSets[i < std::size(kSets) ? i : 0];
}

// Not instrumented by AddressSanitizer: its redzone above the area would
// leave the top slots of the kernel frame that ran here before (an operand
// limb among them in an unoptimised build) as they were.
__attribute__((noinline, no_sanitize("address"))) void WipeKernelFrame() noexcept {
  unsigned char area[kKernelFrameBytes];
  std::memset(area, 0, sizeof area);
  // The area escapes into an assembly statement that may read all memory, so
  // the stores stay.
  __asm__ __volatile__("" : : "r"(area) : "memory");
}

}  // namespace cf
