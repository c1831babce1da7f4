// The comb powers of one product per digit.
#include "mp/comb_power.h"

#include "core.h"

namespace cf {
namespace {

constexpr int kExponentBytes = 18;
constexpr int kChallengeBytes = 9;

// Digit j of a little-endian exponent of `bytes` bytes for the comb:
// kCombWidth bits from bit kCombWidth * j. The bytes read depend on j alone.
unsigned CombDigit(const std::uint8_t* e, int bytes, int j) noexcept {
  const int bit = kCombWidth * j;
  const int byte = bit / 8;
  unsigned v = e[byte];
  if (byte + 1 < bytes) v |= static_cast<unsigned>(e[byte + 1]) << 8;
  return (v >> (bit % 8)) & static_cast<unsigned>(kCombEntries - 1);
}

}  // namespace

void CombPowerPortable(const MontKernelSet& set, const std::uint8_t e[18],
                       std::uint16_t a[kGroupLimbs]) noexcept {
  const std::uint64_t mont = WideMontOf(kGroupP);
  std::uint16_t entry[kGroupLimbs];
  set.scan(kCombTable[0], CombDigit(e, kExponentBytes, 0), a);
  for (int j = 1; j < kCombBases; ++j) {
    set.scan(kCombTable[j], CombDigit(e, kExponentBytes, j), entry);
    set.mul512(a, entry, a, kGroupP, mont);
  }
  SecureWipe(entry, sizeof entry);
  // The scans' frames lie just below this one; an unoptimised build's AVX2
  // scan keeps every vector of its entry there.
  WipeKernelFrame();
}

void JointPowerPortable(const MontKernelSet& set, const std::uint8_t s[18], const std::uint8_t e[9],
                        std::uint16_t a[kGroupLimbs]) noexcept {
  static_assert(kKeyCombBases * kCombWidth == 8 * kChallengeBytes);
  const std::uint64_t mont = WideMontOf(kGroupP);
  const std::uint16_t* first = kCombTable[0][CombDigit(s, kExponentBytes, 0)];
  for (int j = 0; j < kGroupLimbs; ++j) a[j] = first[j];
  for (int j = 1; j < kCombBases; ++j) {
    set.mul512(a, kCombTable[j][CombDigit(s, kExponentBytes, j)], a, kGroupP, mont);
  }
  for (int j = 0; j < kKeyCombBases; ++j) {
    set.mul512(a, kKeyCombTable[j][CombDigit(e, kChallengeBytes, j)], a, kGroupP, mont);
  }
}

}  // namespace cf
