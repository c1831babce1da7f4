// The comb powers of the kernel sets that have no vector comb of their own:
// one product per digit with the set's own product kernel, no squaring.
#pragma once

#include <cstdint>

#include "mp/mont_kernel.h"
#include "mp/params.h"

namespace cf {

// A CombPowerFn (mp/mont_kernel.h): one masked scan of the comb table per
// digit of e (set.scan) and one product per digit after the first
// (set.mul512). A digit of 0 picks R mod P, so e = 0 gives R mod P. Constant
// time; the picked entries are wiped, and the stack the scans and products
// used below the caller is overwritten.
void CombPowerPortable(const MontKernelSet& set, const std::uint8_t e[18],
                       std::uint16_t a[kGroupLimbs]) noexcept;

// A JointPowerFn (mp/mont_kernel.h): the 36 digits of s on the comb of g,
// then the 18 digits of e on the built-in key's comb (kKeyCombTable, not
// null), each entry read by its index (the numbers are public), one product
// per digit after the first.
void JointPowerPortable(const MontKernelSet& set, const std::uint8_t s[18], const std::uint8_t e[9],
                        std::uint16_t a[kGroupLimbs]) noexcept;

}  // namespace cf
