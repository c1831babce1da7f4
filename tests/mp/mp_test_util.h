// Helpers of the multi-precision tests: numbers from hex and random operands.
#pragma once

#include <cstdint>
#include <random>
#include <stdexcept>
#include <string_view>
#include <type_traits>
#include <vector>

namespace cftest {

using Limbs = std::vector<std::uint16_t>;

// n limbs of a number written as ordinary (most significant first) hex.
inline Limbs LimbsFromHex(std::string_view hex, int n) {
  Limbs out(static_cast<std::size_t>(n), 0);
  int bit = 0;
  for (auto it = hex.rbegin(); it != hex.rend(); ++it) {
    const char c = *it;
    unsigned v;
    if (c >= '0' && c <= '9')
      v = static_cast<unsigned>(c - '0');
    else if (c >= 'a' && c <= 'f')
      v = static_cast<unsigned>(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F')
      v = static_cast<unsigned>(c - 'A' + 10);
    else
      continue;
    if (bit / 16 >= n) {
      if (v != 0) throw std::invalid_argument("hex number too long");
    } else {
      out[static_cast<std::size_t>(bit / 16)] |= static_cast<std::uint16_t>(v << (bit % 16));
    }
    bit += 4;
  }
  return out;
}

inline Limbs RandomLimbs(std::mt19937& rng, int n) {
  Limbs out(static_cast<std::size_t>(n));
  for (auto& l : out) l = static_cast<std::uint16_t>(rng());
  return out;
}

inline std::vector<std::uint8_t> RandomBytes(std::mt19937& rng, int n) {
  std::vector<std::uint8_t> out(static_cast<std::size_t>(n));
  for (auto& b : out) b = static_cast<std::uint8_t>(rng());
  return out;
}

// A random odd modulus of n limbs whose top limb is at least `top_min`, so
// that R/M stays below 2^16/top_min.
inline Limbs RandomModulus(std::mt19937& rng, int n, std::uint16_t top_min = 1) {
  Limbs m = RandomLimbs(rng, n);
  m[0] |= 1;
  while (m.back() < top_min) m.back() = static_cast<std::uint16_t>(rng());
  return m;
}

// Pairs of 16-bit limbs joined into 32-bit limbs (n even).
inline std::vector<std::uint32_t> Join32(const Limbs& a) {
  std::vector<std::uint32_t> out(a.size() / 2);
  for (std::size_t i = 0; i < out.size(); ++i) {
    out[i] = a[2 * i] | (static_cast<std::uint32_t>(a[2 * i + 1]) << 16);
  }
  return out;
}

inline Limbs Split16(const std::vector<std::uint32_t>& a) {
  Limbs out(2 * a.size());
  for (std::size_t i = 0; i < a.size(); ++i) {
    out[2 * i] = static_cast<std::uint16_t>(a[i]);
    out[2 * i + 1] = static_cast<std::uint16_t>(a[i] >> 16);
  }
  return out;
}

}  // namespace cftest
