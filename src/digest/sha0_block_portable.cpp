// The portable SHA-0 block core: the 80 rounds written out, the working
// values renamed from round to round instead of shifted, and the schedule
// expanded in place over a ring of 16 words (at round t >= 16, word t mod 16,
// which holds W[t-16], becomes W[t-3] ^ W[t-8] ^ W[t-14] ^ W[t-16], with no
// rotation: the rotation is what SHA-1 added).
#include "digest/sha0_block.h"

namespace cf {

namespace {

constexpr std::uint32_t kK0 = 0x5A827999u;
constexpr std::uint32_t kK1 = 0x6ED9EBA1u;
constexpr std::uint32_t kK2 = 0x8F1BBCDCu;
constexpr std::uint32_t kK3 = 0xCA62C1D6u;

inline std::uint32_t Rotl(std::uint32_t x, int n) noexcept {
  return (x << n) | (x >> (32 - n));
}

// The round functions in their cheapest equivalent forms.
inline std::uint32_t Choose(std::uint32_t b, std::uint32_t c, std::uint32_t d) noexcept {
  return d ^ (b & (c ^ d));  // (b & c) | (~b & d)
}
inline std::uint32_t Parity(std::uint32_t b, std::uint32_t c, std::uint32_t d) noexcept {
  return b ^ c ^ d;
}
inline std::uint32_t Majority(std::uint32_t b, std::uint32_t c, std::uint32_t d) noexcept {
  return (b & c) | (d & (b | c));  // (b & c) | (b & d) | (c & d)
}

inline std::uint32_t LoadBigEndian(const std::uint8_t* p) noexcept {
  return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
         static_cast<std::uint32_t>(p[2]) << 8 | static_cast<std::uint32_t>(p[3]);
}

// W[t] for t >= 16, written over W[t-16] in the ring.
inline std::uint32_t Expand(std::uint32_t* w, int t) noexcept {
  const int s = t & 15;
  w[s] ^= w[(s + 13) & 15] ^ w[(s + 8) & 15] ^ w[(s + 2) & 15];
  return w[s];
}

// One round on the working values named (a, b, c, d, e): the new a lands in
// e and b is rotated in place, so the next round names them (e, a, b, c, d).
#define CF_ROUND(F, K, a, b, c, d, e, wt)      \
  do {                                         \
    e += Rotl(a, 5) + F(b, c, d) + (K) + (wt); \
    b = Rotl(b, 30);                           \
  } while (0)

// Five rounds bring the names back to where they started.
#define CF_FIVE(F, K, W, t)                \
  CF_ROUND(F, K, a, b, c, d, e, W(t));     \
  CF_ROUND(F, K, e, a, b, c, d, W(t + 1)); \
  CF_ROUND(F, K, d, e, a, b, c, W(t + 2)); \
  CF_ROUND(F, K, c, d, e, a, b, W(t + 3)); \
  CF_ROUND(F, K, b, c, d, e, a, W(t + 4))

#define CF_LOADED(t) w[t]
#define CF_EXPANDED(t) Expand(w, t)

}  // namespace

void Sha0BlocksPortable(std::uint32_t state[5], const std::uint8_t* blocks,
                        std::size_t count) noexcept {
  std::uint32_t h0 = state[0];
  std::uint32_t h1 = state[1];
  std::uint32_t h2 = state[2];
  std::uint32_t h3 = state[3];
  std::uint32_t h4 = state[4];
  for (; count != 0; --count, blocks += kSha0BlockBytes) {
    std::uint32_t w[16];
    for (int t = 0; t < 16; ++t) w[t] = LoadBigEndian(blocks + 4 * t);
    std::uint32_t a = h0;
    std::uint32_t b = h1;
    std::uint32_t c = h2;
    std::uint32_t d = h3;
    std::uint32_t e = h4;
    CF_FIVE(Choose, kK0, CF_LOADED, 0);
    CF_FIVE(Choose, kK0, CF_LOADED, 5);
    CF_FIVE(Choose, kK0, CF_LOADED, 10);
    CF_ROUND(Choose, kK0, a, b, c, d, e, w[15]);
    CF_ROUND(Choose, kK0, e, a, b, c, d, Expand(w, 16));
    CF_ROUND(Choose, kK0, d, e, a, b, c, Expand(w, 17));
    CF_ROUND(Choose, kK0, c, d, e, a, b, Expand(w, 18));
    CF_ROUND(Choose, kK0, b, c, d, e, a, Expand(w, 19));
    CF_FIVE(Parity, kK1, CF_EXPANDED, 20);
    CF_FIVE(Parity, kK1, CF_EXPANDED, 25);
    CF_FIVE(Parity, kK1, CF_EXPANDED, 30);
    CF_FIVE(Parity, kK1, CF_EXPANDED, 35);
    CF_FIVE(Majority, kK2, CF_EXPANDED, 40);
    CF_FIVE(Majority, kK2, CF_EXPANDED, 45);
    CF_FIVE(Majority, kK2, CF_EXPANDED, 50);
    CF_FIVE(Majority, kK2, CF_EXPANDED, 55);
    CF_FIVE(Parity, kK3, CF_EXPANDED, 60);
    CF_FIVE(Parity, kK3, CF_EXPANDED, 65);
    CF_FIVE(Parity, kK3, CF_EXPANDED, 70);
    CF_FIVE(Parity, kK3, CF_EXPANDED, 75);
    h0 += a;
    h1 += b;
    h2 += c;
    h3 += d;
    h4 += e;
  }
  state[0] = h0;
  state[1] = h1;
  state[2] = h2;
  state[3] = h3;
  state[4] = h4;
}

}  // namespace cf
