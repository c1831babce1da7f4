// Montgomery products modulo 512-bit moduli on eight 64-bit limbs with
// 128-bit intermediate sums: the portable kernel of 64-bit targets. Operand
// scanning with the reduction interleaved, as in the 16-bit code; the limbs
// are read straight from the 16-bit arrays. Constant time (mont_kernel.h):
// fixed loops, no branch on the values, the correction masked.
#include <cstring>

#include "mp/mont_kernel.h"

#ifdef CF_MONT_LIMB64

namespace cf {
namespace {

__extension__ typedef unsigned __int128 U128;
constexpr int kN = 8;

inline std::uint64_t Load(const std::uint16_t* p, int j) noexcept {
  std::uint64_t v;
  std::memcpy(&v, p + 4 * j, sizeof v);
  return v;
}

__attribute__((noinline)) void Mul(const std::uint16_t* a, const std::uint16_t* b,
                                   std::uint16_t* result, const std::uint16_t* m,
                                   std::uint64_t mont) noexcept {
  // Invariant after every round: T < 2R, so t[8] is 0 or 1. The sums pass
  // through v, declared once so that it can be cleared at the end (an
  // unoptimised build keeps it in a stack slot, and it ends holding a limb of
  // the result).
  std::uint64_t t[kN + 1] = {};
  U128 v = 0;
  for (int i = 0; i < kN; ++i) {
    const std::uint64_t bi = Load(b, i);
    std::uint64_t carry = 0;
    for (int j = 0; j < kN; ++j) {
      v = static_cast<U128>(Load(a, j)) * bi + t[j] + carry;
      t[j] = static_cast<std::uint64_t>(v);
      carry = static_cast<std::uint64_t>(v >> 64);
    }
    // t[8] + carry fits 65 bits; the extra bit is kept as `top`.
    v = static_cast<U128>(t[kN]) + carry;
    t[kN] = static_cast<std::uint64_t>(v);
    const auto top = static_cast<std::uint64_t>(v >> 64);

    const std::uint64_t q = t[0] * mont;
    carry = static_cast<std::uint64_t>((static_cast<U128>(q) * Load(m, 0) + t[0]) >> 64);
    for (int j = 1; j < kN; ++j) {
      v = static_cast<U128>(q) * Load(m, j) + t[j] + carry;
      t[j - 1] = static_cast<std::uint64_t>(v);
      carry = static_cast<std::uint64_t>(v >> 64);
    }
    v = static_cast<U128>(t[kN]) + carry;
    t[kN - 1] = static_cast<std::uint64_t>(v);
    t[kN] = static_cast<std::uint64_t>(v >> 64) + top;
  }
  v = 0;
  SubtractWhileReachingR<std::uint64_t>(t, t[kN], m, kN);
  std::memcpy(result, t, 8 * kN);
  WipeAccumulator(t);
}

__attribute__((noinline)) void Reduce(std::uint16_t* t16, const std::uint16_t* m,
                                      std::uint64_t mont) noexcept {
  // Eight rounds of t := (t + q*M) / 2^64 in place, no final subtraction.
  std::uint64_t t[kN];
  std::memcpy(t, t16, sizeof t);
  U128 v = 0;
  for (int i = 0; i < kN; ++i) {
    const std::uint64_t q = t[0] * mont;
    auto carry = static_cast<std::uint64_t>((static_cast<U128>(q) * Load(m, 0) + t[0]) >> 64);
    for (int j = 1; j < kN; ++j) {
      v = static_cast<U128>(q) * Load(m, j) + t[j] + carry;
      t[j - 1] = static_cast<std::uint64_t>(v);
      carry = static_cast<std::uint64_t>(v >> 64);
    }
    t[kN - 1] = carry;
  }
  v = 0;
  std::memcpy(t16, t, sizeof t);
  WipeAccumulator(t);
}

}  // namespace

void MontMul512Limb64(const std::uint16_t* a, const std::uint16_t* b, std::uint16_t* result,
                      const std::uint16_t* m, std::uint64_t mont) noexcept {
  Mul(a, b, result, m, mont);
  WipeKernelFrame();
}

void MontReduce512Limb64(std::uint16_t* t, const std::uint16_t* m, std::uint64_t mont) noexcept {
  Reduce(t, m, mont);
  WipeKernelFrame();
}

}  // namespace cf

#endif
