// The Montgomery kernel sets as a variant family.
#include <cstring>
#include <iterator>

#include "mp/comb_ifma.h"
#include "mp/comb_power.h"
#include "mp/comb_scan.h"
#include "mp/mont_kernel.h"
#include "platform/cpu.h"
#include "platform/variants.h"

namespace cf {
namespace {

// Slowest first. The SSE2 product comes with the SSE2 scan, the x86-32
// build's fastest without AVX2; the other sets without an AVX2 scan take the
// portable one. Only the sets with a vector comb verify by the combs.
constexpr VariantRow<MontKernelSet> kRows[] = {
    {{"16-bit", kNeedsNothing},
     {MontMul512Limb16, MontMul160Limb16, MontReduce512Limb16, CombScanPortable, CombPowerPortable,
      JointPowerPortable, false}},
#ifdef CF_MONT_WIDE
    {{"32-bit", kNeedsNothing},
     {MontMul512Limb32, MontMul160Limb32, MontReduce512Limb32, CombScanPortable, CombPowerPortable,
      JointPowerPortable, false}},
#endif
#ifdef CF_MONT_LIMB64
    {{"64-bit", kNeedsNothing},
     {MontMul512Limb64, MontMul160Limb32, MontReduce512Limb64, CombScanPortable, CombPowerPortable,
      JointPowerPortable, false}},
#endif
#ifdef CF_MONT_X86
    {{"32-bit x86 assembly", kNeedsNothing},
     {MontMul512X86, MontMul160X86, MontReduce512Limb32, CombScanPortable, CombPowerPortable,
      JointPowerPortable, false}},
#endif
#ifdef CF_MONT_SSE2
    {{"32-bit x86 SSE2", kNeedsSse2},
     {MontMul512Sse2, MontMul160X86, MontReduce512Limb32, CombScanSse2, CombPowerPortable,
      JointPowerPortable, false}},
#endif
#ifdef CF_MONT_SSE2
    {{"32-bit x86 SSE2, AVX2 scan", kNeedsSse2 | kNeedsAvx2},
     {MontMul512Sse2, MontMul160X86, MontReduce512Limb32, CombScanAvx2, CombPowerPortable,
      JointPowerPortable, false}},
#endif
#ifdef CF_MONT_SSE2
    {{"32-bit x86 SSE2, AVX-512 IFMA comb", kNeedsSse2 | kNeedsAvx2 | kNeedsAvx512Ifma},
     {MontMul512Sse2, MontMul160X86, MontReduce512Limb32, CombScanAvx2, CombPowerIfma,
      JointPowerIfma, true}},
#endif
#ifdef CF_MONT_ADX
    {{"64-bit mulx/adx", kNeedsBmi2 | kNeedsAdx},
     {MontMul512Adx, MontMul160Limb32, MontReduce512Limb64, CombScanPortable, CombPowerPortable,
      JointPowerPortable, false}},
#endif
#ifdef CF_MONT_ADX
    {{"64-bit mulx/adx, AVX2 scan", kNeedsBmi2 | kNeedsAdx | kNeedsAvx2},
     {MontMul512Adx, MontMul160Limb32, MontReduce512Limb64, CombScanAvx2, CombPowerPortable,
      JointPowerPortable, false}},
#endif
#ifdef CF_MONT_ADX
    {{"64-bit mulx/adx, AVX-512 IFMA comb", kNeedsBmi2 | kNeedsAdx | kNeedsAvx2 | kNeedsAvx512Ifma},
     {MontMul512Adx, MontMul160Limb32, MontReduce512Limb64, CombScanAvx2, CombPowerIfma,
      JointPowerIfma, true}},
#endif
};

constexpr auto kInfos = VariantInfos(kRows);
constinit VariantFamily g_family{"arithmetic", kInfos.data(), kInfos.size()};

}  // namespace

VariantFamily& MpKernelFamily() noexcept {
  return g_family;
}

const MontKernelSet& MpKernelSetAt(std::size_t i) noexcept {
  return kRows[i < std::size(kRows) ? i : 0].impl;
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
