// Montgomery products modulo 512-bit moduli with mulx and the two carry
// chains of adcx and adox: the kernel of x86-64 processors that have BMI2 and
// ADX. Same algorithm and result as the 64-bit kernel.
#include <immintrin.h>

#include <cstring>

#include "mp/mont_kernel.h"

#ifdef CF_MONT_ADX

namespace cf {
namespace {

constexpr int kN = 8;

__attribute__((target("bmi2,adx"))) inline std::uint64_t Load(const std::uint16_t* p,
                                                              int j) noexcept {
  std::uint64_t v;
  std::memcpy(&v, p + 4 * j, sizeof v);
  return v;
}

}  // namespace

__attribute__((target("bmi2,adx"))) void MontMul512Adx(const std::uint16_t* a,
                                                       const std::uint16_t* b,
                                                       std::uint16_t* result,
                                                       const std::uint16_t* m,
                                                       std::uint64_t mont) noexcept {
  unsigned long long t[kN + 2] = {};
  for (int i = 0; i < kN; ++i) {
    const std::uint64_t bi = Load(b, i);
    unsigned char cf = 0, of = 0;
    for (int j = 0; j < kN; ++j) {
      unsigned long long hi;
      const unsigned long long lo = _mulx_u64(Load(a, j), bi, &hi);
      cf = _addcarryx_u64(cf, t[j], lo, &t[j]);
      of = _addcarryx_u64(of, t[j + 1], hi, &t[j + 1]);
    }
    cf = _addcarryx_u64(cf, t[kN], 0, &t[kN]);
    t[kN + 1] = static_cast<unsigned long long>(cf) + of;

    const unsigned long long q = t[0] * mont;
    cf = 0;
    of = 0;
    for (int j = 0; j < kN; ++j) {
      unsigned long long hi;
      const unsigned long long lo = _mulx_u64(q, Load(m, j), &hi);
      cf = _addcarryx_u64(cf, t[j], lo, &t[j]);
      of = _addcarryx_u64(of, t[j + 1], hi, &t[j + 1]);
    }
    cf = _addcarryx_u64(cf, t[kN], 0, &t[kN]);
    t[kN + 1] += static_cast<unsigned long long>(cf) + of;
    for (int j = 0; j <= kN; ++j) t[j] = t[j + 1];
    t[kN + 1] = 0;
  }
  // Subtract M while the value reaches R (at most once), never merely
  // because it is at least M.
  while (t[kN] != 0) {
    unsigned char borrow = 0;
    for (int j = 0; j < kN; ++j) borrow = _subborrow_u64(borrow, t[j], Load(m, j), &t[j]);
    t[kN] -= borrow;
  }
  std::memcpy(result, t, 8 * kN);
  WipeAccumulator(t);
}

}  // namespace cf

#endif
