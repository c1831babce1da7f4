// Arithmetic modulo the order Q (R = 2^144) and the seal modulus
// (R = 2^160) on machine words: 64-bit words where the target has a 128-bit
// product, 32-bit words elsewhere (mont_kernel_split.cpp). Each gives the
// 16-bit code's bytes for the same operands; the 16-bit code stays the
// reference they are tested against. All are constant time in every operand
// but the modulus.
#pragma once

#include <cstdint>

namespace cf {

// MontKernel's contract (mp/mont_kernel.h) for a 9-limb modulus with
// R = 2^144 and for a 10-limb one with R = 2^160: result := (a*b + q*M) / R,
// less M only when that reaches R. mont is -M^-1 mod 2^64. Operands below R;
// result may be a, b or both.
void MontMul144Words(const std::uint16_t* a, const std::uint16_t* b, std::uint16_t* result,
                     const std::uint16_t* m, std::uint64_t mont) noexcept;
void MontMul160Words(const std::uint16_t* a, const std::uint16_t* b, std::uint16_t* result,
                     const std::uint16_t* m, std::uint64_t mont) noexcept;

// MpAddBytesMod's value for a 9-limb modulus and 18 bytes: t + k, and when
// that carries out of 2^144, R - M + ((t + k - R) mod M).
void AddBytesMod144Words(std::uint16_t* t, const std::uint8_t bytes[18],
                         const std::uint16_t* m) noexcept;

// The nonce's reduction: k := (X mod N) + 1 for the 320-bit little-endian X
// of wide and a 9-limb N with 2^128 <= N < 2^144 (the order less 1), by
// Barrett's method with mu = floor(2^320 / N), which MakeNonceReducer works
// out once for N (both little-endian, zero above).
struct NonceReducer {
  std::uint8_t n[24];
  std::uint8_t mu[24];
};
void MakeNonceReducer(const std::uint16_t n[9], NonceReducer* reducer) noexcept;
void ReduceNonceWords(const NonceReducer& reducer, const std::uint8_t wide[40],
                      std::uint8_t k[18]) noexcept;

}  // namespace cf
