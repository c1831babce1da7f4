/*
 * Judges a key's three public numbers by recomputing, modulo P, what they must be. Values stay in
 * Montgomery form while they are multiplied, and Plain gives each one canonical form before it is
 * compared. The tests for 1 and 0 come before the costly powers, and the first that fails gives
 * the words.
 */
#include "formats/public_value.h"

#include <cstring>

#include "core.h"
#include "mp/mp.h"
#include "mp/params.h"
#include "mp/schnorr.h"

namespace cli {
namespace {

using Number = std::uint16_t[cf::kGroupLimbs];
constexpr std::int16_t kLimbs = cf::kGroupLimbs;

void Load(const std::uint8_t bytes[64], Number n) {
  cf::MpFromBytes(bytes, 64, n);
}

// Callers pass out as one of the factors too, so the multiplication must bear that overlap.
void Mul(const Number a, const Number b, Number out) {
  cf::MpMontMul(a, b, out, cf::kGroupP, cf::kGroupPMont, kLimbs);
}

// The plain value of a Montgomery residue, in [0, P), 0 for multiples of P.
void Plain(const Number mont, Number out) {
  std::memcpy(out, mont, sizeof(Number));
  cf::MpMontReduce(out, cf::kGroupP, cf::kGroupPMont, kLimbs);
  // The reduction can leave P itself for a multiple of P; it becomes 0 here, so that memcmp sees
  // one form of the residue.
  if (std::memcmp(out, cf::kGroupP, sizeof(Number)) == 0) std::memset(out, 0, sizeof(Number));
}

bool IsSmall(const Number n, std::uint16_t value) {
  for (int i = 1; i < kLimbs; ++i) {
    if (n[i] != 0) return false;
  }
  return n[0] == value;
}

// R mod P, the Montgomery form of 1: the public number Y0 of the exponent 0.
void MontOne(Number one) {
  const std::uint8_t zero[18] = {};
  std::uint8_t y[3][64];
  cf::SchnorrPublicNumbers(zero, y[0], y[1], y[2]);
  Load(y[0], one);
}

}  // namespace

bool IsWeakPrivateValue(const std::uint8_t x[18]) {
  const std::uint8_t zero[18] = {};
  std::uint8_t mine[3][64];
  std::uint8_t none[3][64];
  cf::SchnorrPublicNumbers(x, mine[0], mine[1], mine[2]);
  cf::SchnorrPublicNumbers(zero, none[0], none[1], none[2]);
  // Y0 alone settles it, since Y1 and Y2 are powers of the same y.
  return std::memcmp(mine[0], none[0], 64) == 0;
}

std::string PublicValueProblem(const std::uint8_t y0[64], const std::uint8_t y1[64],
                               const std::uint8_t y2[64]) {
  Number y;
  Number plain;
  Load(y0, y);
  Plain(y, plain);
  // Tested before y^Q, which 1 would pass, since 1^Q is 1.
  if (IsSmall(plain, 1)) {
    return "weak key: its public value y is 1 (its exponent is 0 modulo Q), so every signature "
           "verifies against it";
  }
  if (IsSmall(plain, 0)) return "weak key: its public value y is 0 modulo P";

  // y^Q by square and multiply over Q's bits, in Montgomery form.
  Number acc;
  MontOne(acc);
  // Goes from the top bit down; leading zero bits only square 1. An exponent of 5 (binary 101)
  // would take acc through y, y^2, y^4 and y^5.
  for (int bit = 16 * cf::kOrderLimbs - 1; bit >= 0; --bit) {
    Mul(acc, acc, acc);
    if ((cf::kGroupQ[bit / 16] >> (bit % 16)) & 1u) Mul(acc, y, acc);
  }
  Plain(acc, plain);
  if (!IsSmall(plain, 1)) {
    return "weak key: its public value y is not of order Q (y^Q is not 1), so it is not a "
           "public value of this group";
  }

  // Y1 and Y2 must be y^(2^24) and y^(2^48): verification takes them so.
  Number power;
  std::memcpy(power, y, sizeof power);
  for (int k = 1; k <= 2; ++k) {
    // power carries over between the rounds: 24 squarings give y^(2^24), and 24 more y^(2^48).
    for (int i = 0; i < 24; ++i) Mul(power, power, power);
    Number want;
    Number have;
    Number given;
    Plain(power, want);
    Load(k == 1 ? y1 : y2, given);
    Plain(given, have);
    if (std::memcmp(want, have, sizeof want) != 0) {
      return std::string("weak key: Y") + (k == 1 ? "1" : "2") + " is not y^(2^" +
             (k == 1 ? "24" : "48") + "), as verification takes it to be";
    }
  }
  return "";
}

}  // namespace cli
