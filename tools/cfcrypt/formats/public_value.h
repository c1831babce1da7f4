// Weak keys: a public value that makes every signature verify, or that
// verification cannot trust, and the private values that give one.
//
// A key's public value y = g^(-x') travels as Y0 = y*R, Y1 = y^(2^24)*R and
// Y2 = y^(2^48)*R mod P (mp/schnorr.h). A private value x stands for the
// exponent x' = x * 2^-144 mod Q; when x' is 0 (x is 0 or a multiple of Q),
// y is 1 and anyone's signature verifies against the key. All of this is
// about public numbers; a private value is only mapped to its public ones.
#pragma once

#include <cstdint>
#include <string>

namespace cli {

// True when x stands for the exponent 0 modulo Q.
bool IsWeakPrivateValue(const std::uint8_t x[18]);

// What is wrong with the public numbers (64 bytes each, little-endian), in
// words, or "" when they are sound: y is 1, y is 0 modulo P, y is not of
// order Q, or Y1 and Y2 are not y's powers that verification takes them for.
std::string PublicValueProblem(const std::uint8_t y0[64], const std::uint8_t y1[64],
                               const std::uint8_t y2[64]);

}  // namespace cli
