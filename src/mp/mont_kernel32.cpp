// Montgomery products on 32-bit limbs with 64-bit intermediate sums: the
// kernel of the 32-bit DLL for P (16 limbs) and of every target for the seal
// modulus (5 limbs). Operand scanning with the reduction interleaved, as in
// the 16-bit code; the limbs are read straight from the 16-bit arrays.
// Constant time (mont_kernel.h): fixed loops, no branch on the values, the
// correction masked.
#include <cstddef>
#include <cstring>

#include "mp/mont_kernel.h"

namespace cf {
namespace {

inline std::uint32_t Load(const std::uint16_t* p, int j) noexcept {
  std::uint32_t v;
  std::memcpy(&v, p + 2 * j, sizeof v);
  return v;
}

template <int N>
__attribute__((noinline)) void MontMul32(const std::uint16_t* a, const std::uint16_t* b,
                                         std::uint16_t* result, const std::uint16_t* m,
                                         std::uint64_t mont64) noexcept {
  const auto mont = static_cast<std::uint32_t>(mont64);
  // Invariant after every round: T < 2R, so t[N] is 0 or 1 and t[N + 1] is 0.
  // The sums pass through v, declared once so that it can be cleared at the
  // end (an unoptimised build keeps it in a stack slot, and it ends holding
  // a limb of the result).
  std::uint32_t t[static_cast<std::size_t>(N) + 2] = {};
  std::uint64_t v = 0;
  // Rounds stay a loop and limb loops unroll by eight: fully unrolled, the
  // 32-bit targets spill every operand limb and run slower.
#pragma GCC unroll 1
  for (int i = 0; i < N; ++i) {
    const std::uint64_t bi = Load(b, i);
    std::uint64_t carry = 0;
#pragma GCC unroll 8
    for (int j = 0; j < N; ++j) {
      v = t[j] + carry + Load(a, j) * bi;
      t[j] = static_cast<std::uint32_t>(v);
      carry = v >> 32;
    }
    v = t[N] + carry;
    t[N] = static_cast<std::uint32_t>(v);
    t[N + 1] = static_cast<std::uint32_t>(v >> 32);

    const std::uint64_t q = static_cast<std::uint32_t>(t[0] * mont);
    carry = (t[0] + q * Load(m, 0)) >> 32;
#pragma GCC unroll 8
    for (int j = 1; j < N; ++j) {
      v = t[j] + carry + q * Load(m, j);
      t[j - 1] = static_cast<std::uint32_t>(v);
      carry = v >> 32;
    }
    v = t[N] + carry;
    t[N - 1] = static_cast<std::uint32_t>(v);
    t[N] = static_cast<std::uint32_t>((v >> 32) + t[N + 1]);
    t[N + 1] = 0;
  }
  v = 0;
  SubtractWhileReachingR<std::uint32_t>(t, t[N], m, N);
  std::memcpy(result, t, 4 * static_cast<std::size_t>(N));
  WipeAccumulator(t);
}

// N rounds of t := (t + q*M) / 2^32 in place, no final subtraction.
template <int N>
__attribute__((noinline)) void MontReduce32(std::uint16_t* t16, const std::uint16_t* m,
                                            std::uint64_t mont64) noexcept {
  const auto mont = static_cast<std::uint32_t>(mont64);
  std::uint32_t t[static_cast<std::size_t>(N)];
  std::memcpy(t, t16, sizeof t);
  std::uint64_t v = 0;
  for (int i = 0; i < N; ++i) {
    const std::uint64_t q = static_cast<std::uint32_t>(t[0] * mont);
    std::uint64_t carry = (t[0] + q * Load(m, 0)) >> 32;
    for (int j = 1; j < N; ++j) {
      v = t[j] + carry + q * Load(m, j);
      t[j - 1] = static_cast<std::uint32_t>(v);
      carry = v >> 32;
    }
    t[N - 1] = static_cast<std::uint32_t>(carry);
  }
  v = 0;
  std::memcpy(t16, t, sizeof t);
  WipeAccumulator(t);
}

}  // namespace

void MontReduce512Limb32(std::uint16_t* t, const std::uint16_t* m, std::uint64_t mont) noexcept {
  MontReduce32<16>(t, m, mont);
  WipeKernelFrame();
}

void MontMul512Limb32(const std::uint16_t* a, const std::uint16_t* b, std::uint16_t* result,
                      const std::uint16_t* m, std::uint64_t mont) noexcept {
  MontMul32<16>(a, b, result, m, mont);
  WipeKernelFrame();
}

void MontMul160Limb32(const std::uint16_t* a, const std::uint16_t* b, std::uint16_t* result,
                      const std::uint16_t* m, std::uint64_t mont) noexcept {
  MontMul32<5>(a, b, result, m, mont);
  WipeKernelFrame();
}

}  // namespace cf
