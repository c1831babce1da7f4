// Schnorr operations on raw numbers in the built-in group, and the
// simultaneous exponentiation underneath them.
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
// before returning. SchnorrCommit and SchnorrPublicNumbers are constant time
// in k and x: no branch and no memory address depends on them (the powers
// of g come from the comb table of mp/params.h by masked scans). MpMultiExp,
// and so SchnorrRecommit, depends on its exponents, which are public there.
#pragma once

#include <cstdint>

namespace cf {

inline constexpr std::int32_t kChallengeBytes = 9;   // e
inline constexpr std::int32_t kNonceWideBytes = 40;  // the nonce before its reduction

// MpMultiExp (mp.h) in the built-in group:
// result (32 limbs) := R * prod B_j^(g_j) * prod V_j^(y_j) mod P, below R,
// where g_j and y_j are the six 24-bit sub-exponents of the 18-byte
// exponents `first` and `second` (bytes 3j to 3j+2), B_j = g^(2^(24j)) is
// served by the built-in fixed-base table and V_j by the caller's
// variable-base table: entry 2j is V_j*R and entry 2j+1 is V_j^3*R (mod P).
// Entries of table are read only for non-zero sub-exponents of `second`, so
// table may be null when `second` is zero and may hold only 2k entries when
// sub-exponents k and above are zero.
// With both exponents zero the result is R mod P, fully reduced.
// The exact representative follows from the order of operations (windows of
// width 4 for `first` and 2 for `second`, in the order g_0, y_0, ..., g_5,
// y_5 within each bit position); MpMontReduce gives the canonical value.
// result may alias the inputs; it is written last.
void MpMultiExp(std::uint16_t* result, const std::uint8_t* first,
                const std::uint16_t (*variable_table)[32], const std::uint8_t* second) noexcept;

// k := (X mod (Q - 1)) + 1 for the 40-byte little-endian X: a nonce in
// [1, Q - 1] as 18 little-endian bytes, by Barrett's reduction. Constant time
// in X: the running time and the memory touched do not depend on it, and
// every temporary is wiped.
void SchnorrReduceNonce(const std::uint8_t wide[kNonceWideBytes], std::uint8_t k[18]) noexcept;

// r := g^k mod P, fully reduced, for any 18-byte k (0 gives 1). One masked
// scan of the comb table and one product per digit of k, no squaring.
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

// True when SchnorrRecommit, under the arithmetic set in use, takes g^s *
// y^e from one pass over the comb of g and the built-in key's comb: the set
// has a joint power, the build has the key's comb, and Y0, Y1, Y2 are the
// very bytes it was made from. Any other numbers keep the windows for y^e.
bool SchnorrRecommitByKeyComb(const std::uint8_t y0[64], const std::uint8_t y1[64],
                              const std::uint8_t y2[64]) noexcept;

// The public numbers of the private value x: Y0 = y*R, Y1 = y^(2^24)*R and
// Y2 = y^(2^48)*R mod P with y = g^(-x'), each fully reduced (below P), so
// the result is unique for x' mod Q. One exponentiation and 48 squarings.
void SchnorrPublicNumbers(const std::uint8_t x[18], std::uint8_t y0[64], std::uint8_t y1[64],
                          std::uint8_t y2[64]) noexcept;

}  // namespace cf
