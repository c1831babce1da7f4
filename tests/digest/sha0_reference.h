// Straightforward SHA-0 after the FIPS 180 text, the tests' oracle for the
// library's digest: the whole message is padded into a byte string first,
// each block becomes 80 big-endian schedule words
// (W[t] = W[t-3] ^ W[t-8] ^ W[t-14] ^ W[t-16], no rotation), 80 rounds.
// It shares no code with the library.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace cftest {

using Sha0Words = std::array<std::uint32_t, 5>;

inline constexpr Sha0Words kSha0StandardIv = {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u,
                                              0xC3D2E1F0u};

// One compression of the 64 bytes at p into h.
inline void RefSha0Block(Sha0Words& h, const std::uint8_t* p) {
  auto rotl = [](std::uint32_t x, int n) { return (x << n) | (x >> (32 - n)); };
  std::uint32_t w[80];
  for (int t = 0; t < 16; ++t, p += 4) {
    w[t] = std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
  }
  for (int t = 16; t < 80; ++t) w[t] = w[t - 3] ^ w[t - 8] ^ w[t - 14] ^ w[t - 16];
  std::uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
  for (int t = 0; t < 80; ++t) {
    std::uint32_t f, k;
    if (t < 20) {
      f = (b & c) | (~b & d), k = 0x5A827999u;
    } else if (t < 40) {
      f = b ^ c ^ d, k = 0x6ED9EBA1u;
    } else if (t < 60) {
      f = (b & c) | (b & d) | (c & d), k = 0x8F1BBCDCu;
    } else {
      f = b ^ c ^ d, k = 0xCA62C1D6u;
    }
    const std::uint32_t tmp = rotl(a, 5) + f + e + k + w[t];
    e = d, d = c, c = rotl(b, 30), b = a, a = tmp;
  }
  h[0] += a, h[1] += b, h[2] += c, h[3] += d, h[4] += e;
}

// The digest words of msg from the starting words iv, with the given bit
// length in the padding (so that seeded digests and forged length fields
// can be checked too).
inline Sha0Words RefSha0(const std::vector<std::uint8_t>& msg, const Sha0Words& iv,
                         std::uint64_t bit_length) {
  std::vector<std::uint8_t> m = msg;
  m.push_back(0x80);
  while (m.size() % 64 != 56) m.push_back(0);
  for (int i = 7; i >= 0; --i) m.push_back(static_cast<std::uint8_t>(bit_length >> (8 * i)));
  Sha0Words h = iv;
  for (std::size_t off = 0; off < m.size(); off += 64) RefSha0Block(h, &m[off]);
  return h;
}

inline Sha0Words RefSha0(const std::vector<std::uint8_t>& msg,
                         const Sha0Words& iv = kSha0StandardIv) {
  return RefSha0(msg, iv, std::uint64_t{msg.size()} * 8);
}

}  // namespace cftest
