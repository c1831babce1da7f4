#include "keys/seal.h"

#include "mp/mp.h"
#include "mp/params.h"

namespace cf {

namespace {

constexpr std::int16_t kS = kSealLimbs;
constexpr std::int16_t kSealBytes = 2 * kSealLimbs;
static_assert(kSealBytes == 20);

}  // namespace

void SealCube(const std::uint8_t* in, std::uint8_t* out) noexcept {
  std::uint16_t xl[kS];
  std::uint16_t x0[kS];
  MpFromBytes(in, kSealBytes, xl);
  for (int j = 0; j < kS; ++j) x0[j] = xl[j];
  MpMontMul(xl, x0, xl, kSealModulus, kSealMont, kS);
  MpMontMul(xl, x0, xl, kSealModulus, kSealMont, kS);
  MpToBytes(xl, kSealBytes, out);
}

}  // namespace cf
