// Conversions between 16-bit limb arrays and GMP integers, and the exact
// values the Montgomery routines must return, computed with GMP from their
// definitions rather than limb by limb.
#pragma once

#include <gmpxx.h>

#include <cstdint>
#include <stdexcept>
#include <vector>

#include "mp_test_util.h"

namespace cftest {

inline mpz_class ToMpz(const std::uint16_t* limbs, int n) {
  mpz_class z;
  mpz_import(z.get_mpz_t(), static_cast<std::size_t>(n), -1, sizeof(std::uint16_t), 0, 0, limbs);
  return z;
}

inline mpz_class ToMpz(const Limbs& limbs) {
  return ToMpz(limbs.data(), static_cast<int>(limbs.size()));
}

inline mpz_class BytesToMpz(const std::uint8_t* bytes, int count) {
  mpz_class z;
  mpz_import(z.get_mpz_t(), static_cast<std::size_t>(count), -1, 1, 0, 0, bytes);
  return z;
}

inline Limbs FromMpz(const mpz_class& z, int n) {
  if (z < 0 || mpz_sizeinbase(z.get_mpz_t(), 2) > static_cast<std::size_t>(16 * n)) {
    throw std::invalid_argument("number does not fit");
  }
  Limbs out(static_cast<std::size_t>(n), 0);
  std::size_t written = 0;
  mpz_export(out.data(), &written, -1, sizeof(std::uint16_t), 0, 0, z.get_mpz_t());
  return out;
}

inline std::vector<std::uint8_t> MpzToBytes(const mpz_class& z, int count) {
  if (z < 0 || mpz_sizeinbase(z.get_mpz_t(), 2) > static_cast<std::size_t>(8 * count)) {
    throw std::invalid_argument("number does not fit");
  }
  std::vector<std::uint8_t> out(static_cast<std::size_t>(count), 0);
  std::size_t written = 0;
  mpz_export(out.data(), &written, -1, 1, 0, 0, z.get_mpz_t());
  return out;
}

inline mpz_class Pow2(unsigned bits) {
  mpz_class z = 1;
  mpz_mul_2exp(z.get_mpz_t(), z.get_mpz_t(), bits);
  return z;
}

inline mpz_class Mod(const mpz_class& a, const mpz_class& m) {
  mpz_class r;
  mpz_mod(r.get_mpz_t(), a.get_mpz_t(), m.get_mpz_t());
  return r;
}

inline mpz_class Inverse(const mpz_class& a, const mpz_class& m) {
  mpz_class r;
  if (mpz_invert(r.get_mpz_t(), a.get_mpz_t(), m.get_mpz_t()) == 0) {
    throw std::invalid_argument("not invertible");
  }
  return r;
}

inline mpz_class PowMod(const mpz_class& b, const mpz_class& e, const mpz_class& m) {
  mpz_class r;
  mpz_powm(r.get_mpz_t(), b.get_mpz_t(), e.get_mpz_t(), m.get_mpz_t());
  return r;
}

// (t + m*M)/R with m = -t*M^-1 mod R: the reduction without a final
// subtraction.
inline mpz_class ExactReduce(const mpz_class& t, const mpz_class& modulus, const mpz_class& r) {
  const mpz_class m = Mod(-t * Inverse(modulus, r), r);
  return (t + m * modulus) / r;
}

// The Montgomery product with its single correction: (a*b + m*M)/R, less M
// when that reaches R. *corrected tells which branch was taken.
inline mpz_class ExactMontMul(const mpz_class& a, const mpz_class& b, const mpz_class& modulus,
                              const mpz_class& r, bool* corrected = nullptr) {
  mpz_class t = ExactReduce(a * b, modulus, r);
  const bool c = t >= r;
  if (c) t -= modulus;
  if (corrected != nullptr) *corrected = c;
  return t;
}

// The sum modulo M as the adder leaves it: unreduced below R, otherwise
// R - M + ((sum - R) mod M).
inline mpz_class ExactAddMod(const mpz_class& t, const mpz_class& k, const mpz_class& modulus,
                             const mpz_class& r) {
  const mpz_class sum = t + k;
  if (sum < r) return sum;
  return r - modulus + Mod(sum - r, modulus);
}

}  // namespace cftest
