// The issuer's side of the container seal: the inverse of SealCube.
//
// SealCube(s) = s^3 * 2^-320 mod M_S. With M_S = p*q, both primes 2 mod 3,
// phi = (p-1)(q-1) is 1 mod 3 and d = (2*phi + 1)/3 satisfies 3d = 1 mod phi,
// so x^(3d) = x mod M_S for every x (M_S is square-free). The preimage of a
// wanted output w is then s = (w * 2^320)^d mod M_S. SealCube's output is
// only congruent to w: it lies below 2^160 but may be w + M_S, or for w at or
// above M_S may fall short of w. Callers compare the exact 20 bytes.
//
// Arithmetic: cf::MpMontMul with 10 limbs modulo cf::kSealModulus; small
// schoolbook helpers for the factors' products. No GMP, so this runs on the
// Windows build too.
#pragma once

#include <cstdint>
#include <string>

#include "secret_file.h"

namespace issuer {

// The seal's private exponent d (10 limbs, least significant first).
struct SealKey {
  std::uint16_t d[10];
};

// Derives d from the factors. Fails, with *error saying why, unless
// p * q is the built-in seal modulus and p and q are both 2 mod 3.
bool MakeSealKey(const SealSecret& secret, SealKey* key, std::string* error);

// p * q as 20 little-endian bytes: the seal modulus the factors are of.
void SealModulusOf(const SealSecret& secret, std::uint8_t modulus[20]);

// sealed := (wanted * 2^320)^d mod M_S, fully reduced (below M_S). True when
// SealCube(sealed) reproduces `wanted` byte for byte; false otherwise (try
// other free bits in `wanted`). sealed may be wanted.
bool SealPreimage(const SealKey& key, const std::uint8_t wanted[20], std::uint8_t sealed[20]);

}  // namespace issuer
