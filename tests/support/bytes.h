// Byte strings for the tests: a repeatable pseudo-random pattern, the bytes
// of a text and the one-byte changes of a string.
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

}  // namespace cftest
