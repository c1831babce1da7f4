// 16-bit-limb multi-precision routines: byte conversion, the Montgomery core
// instance, window scanning and the simultaneous exponentiation over a group
// passed by argument. Nothing here refers to the built-in constants, so the
// generic arithmetic links on its own; the built-in group is bound in
// schnorr.cpp.
#include "mp/mp.h"

#include <bit>

#include "core.h"
#include "mp/mont_kernel.h"
#include "mp/mp_core.h"

namespace cf {

namespace {

using Limb = std::uint16_t;
constexpr int kGroupCount = 32;  // limbs of P and of every number modulo P
constexpr int kSubExponents = 6;
constexpr std::int16_t kFirstWidth = 4;   // fixed-base table: 8 odd powers
constexpr std::int16_t kSecondWidth = 2;  // variable-base table: 2 odd powers

// Limb i of a little-endian byte string of `count` bytes, zero past its end.
Limb LoadLimb(const std::uint8_t* bytes, int count, int i) noexcept {
  const int lo = 2 * i;
  if (lo >= count) return 0;
  Limb v = bytes[lo];
  if (lo + 1 < count) v = static_cast<Limb>(v | (bytes[lo + 1] << 8));
  return v;
}

// Scanning state of one sub-exponent.
struct Window {
  std::int16_t position;
  std::int16_t index;
};

}  // namespace

void MpFromBytes(const std::uint8_t* bytes, std::int16_t count, std::uint16_t* limbs) noexcept {
  for (int i = 0; 2 * i < count; ++i) limbs[i] = LoadLimb(bytes, count, i);
}

void MpToBytes(const std::uint16_t* limbs, std::int16_t count, std::uint8_t* bytes) noexcept {
  for (int k = 0; k < count; ++k) {
    const Limb limb = limbs[k / 2];
    bytes[k] = static_cast<std::uint8_t>((k % 2 == 0) ? limb : limb >> 8);
  }
}

void MpMontMul(const std::uint16_t* a, const std::uint16_t* b, std::uint16_t* result,
               const std::uint16_t* m, std::uint16_t mont, std::int16_t n) noexcept {
  // 32 and 10 limbs tile into wider limbs with the same R; see mont_kernel.h.
  std::uint64_t wide_mont = 0;
  if ((n == 32 || n == 10) && WideMontConstant(m, mont, &wide_mont)) {
    const MontKernelSet& set = MpKernels();
    (n == 32 ? set.mul512 : set.mul160)(a, b, result, m, wide_mont);
    return;
  }
  MontMulLimb16(a, b, result, m, mont, n);
}

void MpMontReduce(std::uint16_t* t, const std::uint16_t* m, std::uint16_t mont,
                  std::int16_t n) noexcept {
  std::uint64_t wide_mont = 0;
  if (n == 32 && WideMontConstant(m, mont, &wide_mont)) {
    MpKernels().reduce512(t, m, wide_mont);
    return;
  }
  mpcore::MontReduce<Limb>(t, m, mont, n);
}

void MpAddBytesMod(std::uint16_t* t, const std::uint8_t* bytes, std::int16_t count,
                   const std::uint16_t* m, std::int16_t n) noexcept {
  mpcore::AddLimbsMod<Limb>(
      t, [bytes, count](int i) noexcept { return LoadLimb(bytes, count, i); }, m, n);
}

void MpSubtract(std::uint16_t* t, const std::uint16_t* s, std::int16_t n) noexcept {
  mpcore::SubBorrow<Limb>(t, s, n);
}

void MpNextWindow(const std::uint8_t* sub, std::int16_t* position, std::int16_t width,
                  std::int16_t* index) noexcept {
  if (width < 1 || width > 8) return;
  if (*position <= 0) {
    // Nothing below: the position only steps down (0 becomes -1).
    if (*position > INT16_MIN) *position = static_cast<std::int16_t>(*position - 1);
    return;
  }
  const int pos = (*position > 24 ? 24 : *position) - 1;
  // Find the highest set bit at or below pos: start in its byte with the
  // bits 0..pos%8, then take whole lower bytes.
  int b = pos / 8;
  unsigned mask = (2u << (pos % 8)) - 1u;
  while ((sub[b] & mask) == 0) {
    --b;
    mask = 0xFFu;
    if (b < 0) {
      *position = -1;
      return;
    }
  }
  unsigned v = sub[b] & mask;
  int d = static_cast<int>(std::bit_width(v));
  // A window shorter than the width in this byte continues into the next
  // lower byte, when there is one.
  if (d < width && b > 0) {
    --b;
    d += 8;
    v = (v << 8) | sub[b];
  }
  // Keep the top `width` bits, then drop trailing zeros so the value is odd.
  int low = 8 * b;
  if (d > width) {
    low += d - width;
    v >>= d - width;
  }
  const int zeros = std::countr_zero(v);  // v is not 0: it holds a set bit
  v >>= zeros;
  low += zeros;
  *position = static_cast<std::int16_t>(low);
  *index = static_cast<std::int16_t>((v - 1) / 2);
}

void MpMultiExpGroup(std::uint16_t* result, const std::uint8_t* first,
                     const std::uint16_t (*variable_table)[32], const std::uint8_t* second,
                     const std::uint16_t* p, std::uint16_t mont,
                     const std::uint16_t (*fixed_table)[8][32]) noexcept {
  // Windows of g_j at [2j] and of y_j at [2j+1]: the order in which windows at
  // one position are multiplied in, and the order of preference for the
  // starter.
  Window w[2 * kSubExponents] = {};
  const std::uint16_t* starter = nullptr;
  int starter_slot = -1;
  std::int16_t current = -1;

  // The entry a window selects, and the move to that sub-exponent's next window.
  auto entry = [&](int slot) noexcept -> const std::uint16_t* {
    const int j = slot / 2;
    return (slot % 2 == 0) ? fixed_table[j][w[slot].index] : variable_table[2 * j + w[slot].index];
  };
  auto advance = [&](int slot) noexcept {
    const std::uint8_t* sub = ((slot % 2 == 0) ? first : second) + 3 * (slot / 2);
    MpNextWindow(sub, &w[slot].position, (slot % 2 == 0) ? kFirstWidth : kSecondWidth,
                 &w[slot].index);
  };

  for (int slot = 0; slot < 2 * kSubExponents; ++slot) {
    w[slot].position = 24;
    advance(slot);
    if (w[slot].position > current) {  // strict: the earliest slot wins a tie
      current = w[slot].position;
      starter_slot = slot;
    }
  }

  // MpMontMul's choice for 32 limbs, made once for the whole exponentiation
  // rather than on each of its products.
  const MontKernel kernel = MpKernels().mul512;
  std::uint64_t wide_mont = 0;
  const bool use_kernel = WideMontConstant(p, mont, &wide_mont);
  const auto product = [&](const std::uint16_t* a, const std::uint16_t* b,
                           std::uint16_t* r) noexcept {
    if (use_kernel) {
      kernel(a, b, r, p, wide_mont);
    } else {
      MontMulLimb16(a, b, r, p, mont, kGroupCount);  // the constant given, whatever it is
    }
  };

  Limb acc[kGroupCount];
  if (starter_slot < 0) {
    // Both exponents zero: the empty product, 1 in Montgomery form.
    mpcore::MontOne<Limb>(acc, p, kGroupCount);
  } else {
    starter = entry(starter_slot);
    for (int j = 0; j < kGroupCount; ++j) acc[j] = starter[j];
    advance(starter_slot);
    // Invariant at the top of each pass: acc is R times the product of every
    // window entry consumed so far, each raised to 2^(its position - current).
    while (true) {
      for (int slot = 0; slot < 2 * kSubExponents; ++slot) {
        if (w[slot].position == current) {
          product(acc, entry(slot), acc);
          advance(slot);
        }
      }
      --current;
      if (current < 0) break;
      product(acc, acc, acc);
    }
  }
  for (int j = 0; j < kGroupCount; ++j) result[j] = acc[j];
  // The windows and the accumulator trace a possibly secret exponent.
  SecureWipe(w, sizeof w);
  SecureWipe(acc, sizeof acc);
}

}  // namespace cf
