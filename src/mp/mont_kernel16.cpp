// The 16-bit code as kernels: the products and the reduction of the "16-bit"
// set, which is the portable one and the reference of every other set, and
// the product MpMontMul runs for the counts no kernel takes.
#include "mp/mont_kernel.h"
#include "mp/mp_core.h"

namespace cf {
namespace {

// The product in a frame of its own, so that WipeKernelFrame from the
// caller's depth reaches whatever an unoptimised build spilled there.
__attribute__((noinline)) void Mul(const std::uint16_t* a, const std::uint16_t* b,
                                   std::uint16_t* result, const std::uint16_t* m,
                                   std::uint16_t mont, std::int16_t n) noexcept {
  mpcore::MontMul<std::uint16_t>(a, b, result, m, mont, n);
}

}  // namespace

void MontMulLimb16(const std::uint16_t* a, const std::uint16_t* b, std::uint16_t* result,
                   const std::uint16_t* m, std::uint16_t mont, std::int16_t n) noexcept {
  Mul(a, b, result, m, mont, n);
  WipeKernelFrame();
}

void MontMul512Limb16(const std::uint16_t* a, const std::uint16_t* b, std::uint16_t* result,
                      const std::uint16_t* m, std::uint64_t mont) noexcept {
  MontMulLimb16(a, b, result, m, static_cast<std::uint16_t>(mont), kGroupLimbs);
}

void MontMul160Limb16(const std::uint16_t* a, const std::uint16_t* b, std::uint16_t* result,
                      const std::uint16_t* m, std::uint64_t mont) noexcept {
  MontMulLimb16(a, b, result, m, static_cast<std::uint16_t>(mont), kSealLimbs);
}

void MontReduce512Limb16(std::uint16_t* t, const std::uint16_t* m, std::uint64_t mont) noexcept {
  mpcore::MontReduce<std::uint16_t>(t, m, static_cast<std::uint16_t>(mont), kGroupLimbs);
}

}  // namespace cf
