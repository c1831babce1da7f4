// The module's public parameters: the built-in group, the seal modulus and the
// built-in verification key (the fixed bytes of the key formats are in
// keys/key_format.h). They are generated at build time from the
// public parameters file (params/public.txt by default), which is their only
// source. All numbers are 16-bit limb arrays, least significant limb first.
#pragma once

#include <cstddef>
#include <cstdint>

namespace cf {

inline constexpr int kGroupLimbs = 32;  // P, and every number modulo P
inline constexpr int kOrderLimbs = 9;   // Q
inline constexpr int kSealLimbs = 10;   // M_S

// P: prime with 510 significant bits; kGroupPMont = -P^-1 mod 2^16.
extern const std::uint16_t kGroupP[kGroupLimbs];
extern const std::uint16_t kGroupPMont;
// Q: prime with 142 significant bits dividing P - 1; kGroupQMont = -Q^-1 mod 2^16.
extern const std::uint16_t kGroupQ[kOrderLimbs];
extern const std::uint16_t kGroupQMont;
// Fixed-base table: entry [j][i] is congruent to g^((2i+1) * 2^(24j)) * R mod P,
// R = 2^512, below R, not necessarily below P.
extern const std::uint16_t kFixedBase[6][8][kGroupLimbs];
// The commitment's comb table: digit j (bits kCombWidth*j and up) of an
// exponent picks entry [j][digit], congruent to g^(digit * 2^(kCombWidth*j))
// * R mod P and below P; entry [j][0] is R mod P. A power of g is then one
// product per digit and no squaring. Made at build time from group_p and
// fixed_base_0_0 (cmake/CombTable.cmake).
inline constexpr int kCombWidth = 4;
inline constexpr int kCombBases = (144 + kCombWidth - 1) / kCombWidth;
inline constexpr int kCombEntries = 1 << kCombWidth;
extern const std::uint16_t kCombTable[kCombBases][kCombEntries][kGroupLimbs];
// The built-in key's comb, made the same way from its public numbers Y0, Y1,
// Y2 (the Montgomery forms of y, y^(2^24) and y^(2^48)): digit 6i + j of a
// 72-bit exponent (bits 4(6i + j) and up) picks entry [6i + j][digit],
// congruent to Y_i^(digit * 16^j) in Montgomery form and below P; entry
// [j][0] is R mod P. kKeyCombNumbers holds the 64-byte numbers the table was
// made from. kKeyCombTable is null when the parameters file names no
// built-in key, or one whose record does not hold all three numbers, or one
// with a number that is 0 mod P.
inline constexpr int kKeyCombBases = 18;
static_assert(kCombWidth == 4, "the key's comb takes digits of 4 bits");
extern const std::uint16_t (*const kKeyCombTable)[kCombEntries][kGroupLimbs];
extern const std::uint8_t kKeyCombNumbers[3][64];
// Seal modulus M_S (160 significant bits) and -M_S^-1 mod 2^16.
extern const std::uint16_t kSealModulus[kSealLimbs];
extern const std::uint16_t kSealMont;

// The built-in verification key: a public key record in binary form.
// kBuiltinKeySize is 0 while the parameters file names none.
extern const std::uint8_t kBuiltinKey[];
extern const std::size_t kBuiltinKeySize;

}  // namespace cf
