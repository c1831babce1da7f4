// The seal transform of the key container's issuer block.
#pragma once

#include <cstdint>

namespace cf {

// out := in^3 * 2^-320 mod M_S (20 bytes each), by two Montgomery products
// modulo the seal modulus; below 2^160, not necessarily below M_S.
// out may be in.
void SealCube(const std::uint8_t* in, std::uint8_t* out) noexcept;

}  // namespace cf
