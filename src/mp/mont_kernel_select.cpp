// The choice of Montgomery kernels, made once per process from the CPU layer.
#include <atomic>
#include <bit>
#include <cstring>
#include <iterator>

#include "mp/mont_kernel.h"
#include "platform/cpu.h"

namespace cf {
namespace {

// The kernels read and write 16-bit limb arrays as wider words, which is the
// same number only on a little-endian machine; elsewhere only the 16-bit set
// exists.
constexpr bool kLittleEndian = std::endian::native == std::endian::little;

constexpr MontKernelSet kPortable = {"16-bit", nullptr, nullptr, nullptr};
constexpr MontKernelSet kLimb32 = {"32-bit", MontMul512Limb32, MontMul160Limb32,
                                   MontReduce512Limb32};
#ifdef CF_MONT_LIMB64
constexpr MontKernelSet kLimb64 = {"64-bit", MontMul512Limb64, MontMul160Limb32,
                                   MontReduce512Limb64};
#endif
#ifdef CF_MONT_X86
constexpr MontKernelSet kX86 = {"32-bit x86 assembly", MontMul512X86, MontMul160X86,
                                MontReduce512Limb32};
#endif
#ifdef CF_MONT_SSE2
constexpr MontKernelSet kSse2 = {"32-bit x86 SSE2", MontMul512Sse2, MontMul160X86,
                                 MontReduce512Limb32};
#endif
#ifdef CF_MONT_ADX
constexpr MontKernelSet kAdx = {"64-bit mulx/adx", MontMul512Adx, MontMul160Limb32,
                                MontReduce512Limb64};
#endif

// Every set this build compiles in: Detect lists each at most once.
constexpr MontKernelSet kCompiled[] = {
    kPortable, kLimb32,
#ifdef CF_MONT_LIMB64
    kLimb64,
#endif
#ifdef CF_MONT_X86
    kX86,
#endif
#ifdef CF_MONT_SSE2
    kSse2,
#endif
#ifdef CF_MONT_ADX
    kAdx,
#endif
};

struct Available {
  MontKernelSet sets[std::size(kCompiled)];
  std::size_t count;
};

Available Detect() noexcept {
  Available av{{kPortable}, 1};
  if (!kLittleEndian) return av;
  av.sets[av.count++] = kLimb32;
#ifdef CF_MONT_LIMB64
  av.sets[av.count++] = kLimb64;
#endif
#ifdef CF_MONT_X86
  av.sets[av.count++] = kX86;
#endif
#ifdef CF_MONT_SSE2
  // As for the mulx/adx kernel below: listed only where the processor has it.
  if (Cpu().sse2) av.sets[av.count++] = kSse2;
#endif
#ifdef CF_MONT_ADX
  // Cpu() reports nothing when the portable code is forced; the tests reach
  // this kernel only on processors that have the instructions.
  if (Cpu().bmi2 && Cpu().adx) av.sets[av.count++] = kAdx;
#endif
  return av;
}

const Available& AvailableSets() noexcept {
  static const Available av = Detect();
  return av;
}

// The last available set is the fastest.
const MontKernelSet* Pick() noexcept {
  if (PortableForced()) return &kPortable;
  const Available& av = AvailableSets();
  return &av.sets[av.count - 1];
}

std::atomic<const MontKernelSet*> g_override{nullptr};

}  // namespace

const MontKernelSet& MpKernels() noexcept {
  const MontKernelSet* forced = g_override.load(std::memory_order_relaxed);
  if (forced != nullptr) return *forced;
  static const MontKernelSet* const picked = Pick();
  return *picked;
}

const char* MpKernelName() noexcept {
  return MpKernels().name;
}

const MontKernelSet* MpKernelsAvailable(std::size_t* count) noexcept {
  const Available& av = AvailableSets();
  *count = av.count;
  return av.sets;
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

void MpUseKernels(const MontKernelSet* set) noexcept {
  g_override.store(set, std::memory_order_relaxed);
}

}  // namespace cf
