// Byte strings for the tests: a repeatable pseudo-random pattern and the
// bytes of a text.
#pragma once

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

}  // namespace cftest
