// Byte strings for the tests: a repeatable pseudo-random pattern, the bytes
// of a text, the one-byte changes of a string, and the remainder of one
// little-endian number by another.
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace cftest {

using Bytes = std::vector<std::uint8_t>;

// n bytes from a Mersenne Twister with the given seed: the same seed gives the
// same bytes on every platform.
inline Bytes Pattern(std::size_t n, std::uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes b(n);
  for (auto& x : b) x = static_cast<std::uint8_t>(rng());
  return b;
}

// The characters of s as bytes, without a terminator.
inline Bytes TextBytes(const std::string& s) {
  return Bytes(s.begin(), s.end());
}

// One changed byte: data with byte `at` XORed with `mask`.
struct ByteChange {
  std::size_t at;
  std::uint8_t mask;
  Bytes data;
};

// Every one-byte change of data, each byte with each mask in turn: the sweep
// that shows every byte of signed data is covered by its signature.
inline std::vector<ByteChange> ByteChanges(const Bytes& data, std::vector<std::uint8_t> masks) {
  std::vector<ByteChange> out;
  for (std::size_t at = 0; at < data.size(); ++at) {
    for (const std::uint8_t mask : masks) {
      ByteChange c{at, mask, data};
      c.data[at] = static_cast<std::uint8_t>(c.data[at] ^ mask);
      out.push_back(std::move(c));
    }
  }
  return out;
}

// Bit by bit: the little-endian number x modulo the little-endian m (both
// byte strings, m below 2^159), as m.size() bytes. A slow reference for the
// nonce's reduction, which works by Barrett's method on 16-bit limbs.
inline Bytes ModBytes(const Bytes& x, const Bytes& m) {
  std::vector<std::uint32_t> rem(m.size() + 1, 0), mod(m.size() + 1, 0);
  for (std::size_t i = 0; i < m.size(); ++i) mod[i] = m[i];
  auto at_least = [&] {
    for (std::size_t i = rem.size(); i-- > 0;) {
      if (rem[i] != mod[i]) return rem[i] > mod[i];
    }
    return true;
  };
  for (std::size_t bit = 8 * x.size(); bit-- > 0;) {
    std::uint32_t carry = (x[bit / 8] >> (bit % 8)) & 1u;
    for (auto& b : rem) {
      const std::uint32_t v = (b << 1) | carry;
      b = v & 0xFF;
      carry = v >> 8;
    }
    if (at_least()) {
      std::uint32_t borrow = 0;
      for (std::size_t i = 0; i < rem.size(); ++i) {
        const std::uint32_t v = rem[i] + 0x100 - mod[i] - borrow;
        rem[i] = v & 0xFF;
        borrow = 1 - (v >> 8);
      }
    }
  }
  return Bytes(rem.begin(), rem.begin() + static_cast<std::ptrdiff_t>(m.size()));
}

}  // namespace cftest
