// Schnorr operations on raw numbers in the built-in group, and the seal
// transform of the key container's issuer block.
//
// The group: a prime P below 2^512 (32 limbs, R = 2^512), a prime Q below
// 2^144 dividing P - 1 (9 limbs, Montgomery arithmetic modulo Q uses 2^144)
// and a generator g of order Q, present only through the fixed-base table.
// All values are little-endian byte strings:
//   x      18 bytes  private value; it stands for x' = x * 2^-144 mod Q.
//   Y0..Y2 64 bytes  y*R, y^(2^24)*R, y^(2^48)*R mod P with y = g^(-x');
//                    any representative below 2^512 works.
//   k      18 bytes  nonce, not all zero, fresh per signature, not reduced.
//   r, v   64 bytes  g^k and g^s * y^e mod P, fully reduced (below P).
//   e       9 bytes  challenge, an exponent below 2^72, never reduced mod Q.
//   s      18 bytes  response, congruent to k + e*x' mod Q, below 2^144 but
//                    not reduced below Q.
// For a genuine signature v = g^(k + e*x') * g^(-x'*e) = r.
//
// Every operation writes its outputs in full, allocates nothing, cannot fail,
// keeps no state and is re-entrant. Outputs may not overlap inputs except
// where stated. Secret locals (x, k and values derived from them) are wiped
// before returning; running time depends on the operands (see mp.h).
#pragma once

#include <cstdint>

namespace cf {

// r := g^k mod P, fully reduced.
void SchnorrCommit(const std::uint8_t k[18], std::uint8_t r[64]) noexcept;

// s := k + e*x' mod Q as computed by one Montgomery product of e and x modulo
// Q followed by MpAddBytesMod of k: below 2^144, often Q or more.
void SchnorrRespond(const std::uint8_t x[18], const std::uint8_t k[18], const std::uint8_t e[9],
                    std::uint8_t s[18]) noexcept;

// v := g^s * y^e mod P, fully reduced, from the public numbers Y0, Y1, Y2.
// Any s and e are processed; s = e = 0 gives v = 1.
void SchnorrRecommit(const std::uint8_t s[18], const std::uint8_t e[9], const std::uint8_t y0[64],
                     const std::uint8_t y1[64], const std::uint8_t y2[64],
                     std::uint8_t v[64]) noexcept;

// The public numbers of the private value x: Y0 = y*R, Y1 = y^(2^24)*R and
// Y2 = y^(2^48)*R mod P with y = g^(-x'), each fully reduced (below P), so
// the result is unique for x' mod Q. One exponentiation and 48 squarings.
void SchnorrPublicNumbers(const std::uint8_t x[18], std::uint8_t y0[64], std::uint8_t y1[64],
                          std::uint8_t y2[64]) noexcept;

// out := in^3 * 2^-320 mod M_S (20 bytes each), by two Montgomery products
// modulo the seal modulus; below 2^160, not necessarily below M_S.
// out may be in.
void SealCube(const std::uint8_t* in, std::uint8_t* out) noexcept;

}  // namespace cf
