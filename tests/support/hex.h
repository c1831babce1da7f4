// Hex helpers shared by the tests.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace cftest {

// Bytes of a hex string in memory order ("a9b8" -> {0xA9, 0xB8}); spaces ignored.
inline std::vector<std::uint8_t> FromHex(std::string_view hex) {
  std::vector<std::uint8_t> out;
  int hi = -1;
  for (char c : hex) {
    int v;
    if (c >= '0' && c <= '9')
      v = c - '0';
    else if (c >= 'a' && c <= 'f')
      v = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
      v = c - 'A' + 10;
    else if (c == ' ' || c == '\n' || c == ':')
      continue;
    else
      throw std::invalid_argument("bad hex digit");
    if (hi < 0) {
      hi = v;
    } else {
      out.push_back(static_cast<std::uint8_t>(hi * 16 + v));
      hi = -1;
    }
  }
  if (hi >= 0) throw std::invalid_argument("odd hex length");
  return out;
}

// Upper-case hex of bytes in memory order.
inline std::string ToHex(const void* data, std::size_t n) {
  static const char* digits = "0123456789ABCDEF";
  const auto* p = static_cast<const std::uint8_t*>(data);
  std::string s;
  for (std::size_t i = 0; i < n; ++i) {
    s += digits[p[i] >> 4];
    s += digits[p[i] & 15];
  }
  return s;
}

inline std::string ToHex(const std::vector<std::uint8_t>& v) {
  return ToHex(v.data(), v.size());
}

}  // namespace cftest
