// The key-protection stream cipher of private key containers.
//
// The cipher is an additive key-array generator: a small array of key bytes
// is stirred in place, and the running sum of the stirred bytes, shifted into
// an accumulator, yields one keystream byte per buffer byte. The keystream
// depends on the key alone, so the same call enciphers and deciphers.
#pragma once

#include <cstdint>

namespace cf {

// Size of the working key array; key lengths count modulo this size.
inline constexpr std::int32_t kCipherKeyArray = 64;

// XORs the first count bytes of buffer with the keystream of key.
//
// Key length: L = key_length mod 64 (taken on the two's complement bits, so
// 84 acts as 20). Only key[0] to key[L - 1] are read. L must be 1 to 63; an L
// of 0 leaves the buffer unchanged. The container loader passes 20.
//
// Count: a count of 0 or less leaves the buffer unchanged; otherwise exactly
// count bytes of buffer are read and rewritten.
//
// Keystream, per buffer byte, with the key array k, the index d (mod L) and
// the 32-bit accumulator a all starting afresh at every call:
//   8 times: { 5 times: { a += k[d];
//                         k[d] += k[d+1]; k[d] += k[d+3]; k[d] += k[d+4];
//                         d += 1; }
//              a <<= 1; }
//   byte ^= a & 0xFF; a >>= 8.
// Each addition to k[d] reads the array as the previous one left it; with L
// below 5 the neighbours wrap onto k[d] itself.
//
// Aliasing: the key is copied before the buffer is touched, so buffer and key
// may overlap. Applying the call twice with the same key and count restores
// the buffer.
//
// Timing depends on count and L only, never on key or data bytes. The key array
// is wiped before return.
void ContainerCipher(std::uint8_t* buffer, const std::uint8_t* key, std::int16_t count,
                     std::int32_t key_length) noexcept;

}  // namespace cf
