#include "codec/encoding.h"

#include <array>

namespace cf {

namespace {

constexpr char kAlphabet[65] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz+/";
constexpr std::uint8_t kNotInAlphabet = 255;

// Decoding table: the value of each alphabet character, 255 for every other byte.
constexpr std::array<std::uint8_t, 256> MakeDecodeTable() {
  std::array<std::uint8_t, 256> t{};
  for (auto& v : t) v = kNotInAlphabet;
  for (std::uint8_t i = 0; i < 64; ++i) t[static_cast<unsigned char>(kAlphabet[i])] = i;
  return t;
}
constexpr std::array<std::uint8_t, 256> kDecode = MakeDecodeTable();

// CRC table, polynomial 1021, most significant bit first: entry i is the
// register after shifting byte i, placed in the top 8 bits, through 8 steps.
constexpr std::array<std::uint16_t, 256> MakeCrcTable() {
  std::array<std::uint16_t, 256> t{};
  for (unsigned i = 0; i < 256; ++i) {
    unsigned r = i << 8;
    for (int k = 0; k < 8; ++k) r = (r & 0x8000u) ? (r << 1) ^ 0x1021u : r << 1;
    t[i] = static_cast<std::uint16_t>(r);
  }
  return t;
}
constexpr std::array<std::uint16_t, 256> kCrcTable = MakeCrcTable();

static_assert(kDecode['0'] == 0 && kDecode['A'] == 10 && kDecode['a'] == 36);
static_assert(kDecode['+'] == 62 && kDecode['/'] == 63 && kDecode['='] == kNotInAlphabet);
static_assert(kCrcTable[1] == 0x1021 && kCrcTable[255] == 0x1EF0);

// Base64EncodedLength without the 32-bit limit, for the capacity check.
constexpr std::uint64_t EncodedLength64(std::uint32_t n) {
  constexpr std::uint64_t kTail[3] = {0, 2, 3};
  return 4 * std::uint64_t{n / 3} + kTail[n % 3];
}
static_assert(EncodedLength64(0xBFFFFFFFu) == Base64EncodedLength(0xBFFFFFFFu));

}  // namespace

std::uint32_t Base64Encode(const void* src, std::uint32_t n, char* dst,
                           std::uint32_t capacity) noexcept {
  if (src == nullptr || dst == nullptr || src == static_cast<const void*>(dst)) return 0;
  if (capacity < EncodedLength64(n)) return 0;
  const auto* in = static_cast<const std::uint8_t*>(src);
  const auto* const end = in + n;
  // The accumulator holds `bits` pending bits (at most 13); bits drops below
  // zero only after the last character, whose missing high bits are zeros.
  std::uint32_t acc = 0;
  int bits = 0;
  std::uint32_t written = 0;
  while (in != end || bits > 0) {
    if (bits < 6 && in != end) {
      acc |= static_cast<std::uint32_t>(*in++) << bits;
      bits += 8;
    }
    dst[written++] = kAlphabet[acc & 63u];
    acc >>= 6;
    bits -= 6;
  }
  return written;
}

std::uint32_t Base64Decode(const char* src, std::uint32_t n, void* dst,
                           std::uint32_t capacity) noexcept {
  if (src == nullptr || dst == nullptr) return 0;
  // Cannot overflow: 3*floor(n/4) + 3 < 2^32.
  if (capacity < 3 * (n / 4) + n % 4) return 0;
  auto* out = static_cast<std::uint8_t*>(dst);
  std::uint32_t acc = 0;
  int bits = 0;
  std::uint32_t written = 0;
  for (std::uint32_t i = 0; i < n; ++i) {
    const std::uint8_t v = kDecode[static_cast<unsigned char>(src[i])];
    if (v == kNotInAlphabet) break;
    acc |= static_cast<std::uint32_t>(v) << bits;
    bits += 6;
    if (bits >= 8) {
      out[written++] = static_cast<std::uint8_t>(acc);
      acc >>= 8;
      bits -= 8;
    }
  }
  return written;
}

std::uint32_t ByteSum(const void* data, std::uint32_t n) noexcept {
  const auto* p = static_cast<const std::uint8_t*>(data);
  std::uint32_t sum = 0;
  for (std::uint32_t i = 0; i < n; ++i) sum += p[i];
  return sum;
}

std::uint16_t Crc16(std::uint16_t initial, const void* data, std::uint16_t n) noexcept {
  const auto* p = static_cast<const std::uint8_t*>(data);
  unsigned r = initial;
  for (unsigned i = 0; i < n; ++i) {
    r = ((r << 8) & 0xFFFFu) ^ kCrcTable[((r >> 8) ^ p[i]) & 0xFFu];
  }
  return static_cast<std::uint16_t>(r);
}

}  // namespace cf
