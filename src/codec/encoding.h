// Text encoding and checksums of the key and signature formats.
//
// The 64-character encoding uses the alphabet
//   "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz+/"
// (character i stands for the 6-bit value i) and packs bits least significant
// first: the bytes form one bit stream, bit 0 of byte 0 first, and each 6 bits
// of it from the start become one character. There is no padding, no line
// breaking and no terminating NUL. n bytes give exactly 4*floor(n/3) + e
// characters, e being 0, 2 or 3 for n mod 3 equal to 0, 1 or 2 ("abc" ->
// "X9sO", "a" -> "X1", "ab" -> "X96").
//
// All routines are single passes with constant tables; none allocates or
// keeps state, and all are re-entrant. Their running time depends on the
// lengths only, except that Base64Decode stops at the first character outside
// the alphabet. The tables are indexed by data bytes, so these routines are
// meant for public data (records, signature values, checksums of records).
#pragma once

#include <cstdint>

#include "core.h"

namespace cf {

// Characters that n bytes encode into: 4*floor(n/3) + (0, 2, 3)[n mod 3].
// Exact for n <= 0xBFFFFFFF; larger n, whose text would not fit in 32 bits,
// give 0xFFFFFFFF (Base64Encode refuses those lengths whatever the capacity).
constexpr std::uint32_t Base64EncodedLength(std::uint32_t n) noexcept {
  constexpr std::uint32_t kTail[3] = {0, 2, 3};
  if (n > 0xBFFFFFFFu) return 0xFFFFFFFFu;
  return 4 * (n / 3) + kTail[n % 3];
}

// Encodes n bytes of src into dst and returns the number of characters
// written, always Base64EncodedLength(n). Refuses, returning 0 and writing
// nothing, when src or dst is null, when dst == src, or when capacity is less
// than Base64EncodedLength(n). An empty source also returns 0. src and dst
// must not overlap otherwise.
std::uint32_t Base64Encode(const void* src, std::uint32_t n, char* dst,
                           std::uint32_t capacity) noexcept;

// Decodes up to n characters of src into dst and returns the number of bytes
// written. Decoding stops without error at the first character outside the
// alphabet (NUL, "=", white space, bytes 80..FF, ...); k characters decoded
// give floor(6k/8) bytes, leftover bits being dropped. Refuses, returning 0
// and writing nothing, when src or dst is null or when capacity is less than
// 3*floor(n/4) + (n mod 4); the rule looks at the whole of n even when
// decoding stops early. dst may equal src (the output never overtakes the
// input); other overlaps are not allowed.
std::uint32_t Base64Decode(const char* src, std::uint32_t n, void* dst,
                           std::uint32_t capacity) noexcept;

// Sum of the n bytes (each 0..255) modulo 2^32; 0 for n == 0. data may be
// null only when n is 0.
std::uint32_t ByteSum(const void* data, std::uint32_t n) noexcept;

// CRC-16 with polynomial 1021, most significant bit first, no final XOR,
// starting from the register value initial. With initial 0 it is
// CRC-16/XMODEM: "123456789" gives 31C3. n == 0 returns initial; data may be
// null only then. Crc16(Crc16(i, a), b) == Crc16(i, a || b).
std::uint16_t Crc16(std::uint16_t initial, const void* data, std::uint16_t n) noexcept;

}  // namespace cf
