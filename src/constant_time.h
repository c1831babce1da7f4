// Constant-time words: masks and selection without a branch.
//
// A mask is a word of all ones or all zeros. Each function here makes or uses
// one by arithmetic alone, and hides the mask from the optimiser behind an
// empty assembly statement: knowing that a mask can take only two values, a
// compiler is free to turn `(a & mask) | (b & ~mask)` back into a branch on a
// secret, and these barriers take that knowledge away. W is an unsigned
// integer type; every operand is read whatever its value, and nothing here
// touches memory.
#pragma once

#include <type_traits>

namespace cf::ct {

// The barrier: the compiler must assume the word can hold anything.
template <class W>
inline W Opaque(W w) noexcept {
  static_assert(std::is_unsigned_v<W>);
  __asm__("" : "+r"(w));
  return w;
}

// All ones when bit is 1, zero when it is 0 (bit must be 0 or 1).
template <class W>
inline W MaskFromBit(W bit) noexcept {
  return Opaque(static_cast<W>(W{0} - bit));
}

// All ones when a < b, zero otherwise: the borrow out of a - b, read from
// the top bits of a, b and the difference, never from a comparison.
template <class W>
inline W MaskIfLess(W a, W b) noexcept {
  constexpr int kTop = 8 * static_cast<int>(sizeof(W)) - 1;
  const W d = static_cast<W>(a - b);
  const W borrow = static_cast<W>(static_cast<W>(a ^ ((a ^ b) | (d ^ b))) >> kTop);
  return MaskFromBit(borrow);
}

// a where mask is all ones, b where it is zero.
template <class W>
inline W Select(W mask, W a, W b) noexcept {
  const W m = Opaque(mask);
  return static_cast<W>((a & m) | (b & static_cast<W>(~m)));
}

}  // namespace cf::ct
