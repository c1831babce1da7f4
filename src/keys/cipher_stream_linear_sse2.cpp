// The 20-byte key's keystream from its start as a linear map, with SSE2.
//
// Every step of the cipher adds key-array bytes modulo 256, and a keystream
// byte is the low byte of the accumulator after eight groups of five rounds:
// 2^(8-g) * S_g summed over the groups g = 0..7 (the accumulator the byte
// started with has been shifted up by eight bits, out of the low byte). S_g is
// a sum of array bytes, so keystream byte n is
//   sum over i of C[n][i] * key[i]   (mod 256)
// for coefficients C that depend on n alone, never on the key. They are
// worked out here at compile time by running the rounds once over key bytes
// held as coefficient vectors; at run time the 248 bytes of the loader cost
// 20 vector multiply-adds per 16 bytes instead of 9,920 dependent rounds.
#include <cstddef>
#include <cstring>

#include "core.h"
#include "keys/cipher_stream.h"

#ifdef CF_CIPHER_SSE2

#include <emmintrin.h>

namespace cf {
namespace {

constexpr std::size_t kKey = 20;

// kCoef[i][n] = C[n][i]; bytes past the loader's 248 are there for the
// vector loads of the last row and equally valid.
struct CoefTable {
  std::uint8_t c[kKey][kLinearStreamBytes];
};

// Every keystream byte of the 20-byte key starts at index 0 with the array as
// the bytes before it left it, so one byte's rounds, run over array bytes held
// as coefficient vectors of the array they started from, give a matrix B (the
// array after the byte, k' = B k) and a row w (the byte, w . k). Then byte n
// is w B^n applied to the key: C[n+1] = C[n] B with C[0] = w.
constexpr CoefTable MakeCoefficients() {
  std::uint8_t k[kKey][kKey] = {};  // k[j]: array byte j over the start array
  for (std::size_t j = 0; j < kKey; ++j) k[j][j] = 1;
  std::uint8_t row[kKey] = {};  // the accumulator's low byte
  std::size_t d = 0;
  for (int group = 0; group < 8; ++group) {
    for (int round = 0; round < 5; ++round) {
      for (std::size_t i = 0; i < kKey; ++i) row[i] = static_cast<std::uint8_t>(row[i] + k[d][i]);
      constexpr std::size_t kAhead[3] = {1, 3, 4};
      for (const std::size_t by : kAhead) {
        const std::size_t e = (d + by) % kKey;
        for (std::size_t i = 0; i < kKey; ++i)
          k[d][i] = static_cast<std::uint8_t>(k[d][i] + k[e][i]);
      }
      d = (d + 1) % kKey;
    }
    for (std::size_t i = 0; i < kKey; ++i) row[i] = static_cast<std::uint8_t>(row[i] << 1);
  }
  CoefTable table = {};
  for (std::size_t n = 0; n < kLinearStreamBytes; ++n) {
    for (std::size_t i = 0; i < kKey; ++i) table.c[i][n] = row[i];
    std::uint8_t next[kKey] = {};
    for (std::size_t j = 0; j < kKey; ++j)
      for (std::size_t i = 0; i < kKey; ++i)
        next[i] = static_cast<std::uint8_t>(next[i] + row[j] * k[j][i]);
    for (std::size_t i = 0; i < kKey; ++i) row[i] = next[i];
  }
  return table;
}

constexpr CoefTable kCoef = MakeCoefficients();

}  // namespace

// Aligned to a cache line: where the linker happened to put it moved its
// time by up to a third (its inner loop is short), whatever else changed.
__attribute__((target("sse2"), aligned(64))) void KeystreamTwentyLinearSse2(
    const std::uint8_t* key, std::uint8_t* out, std::int32_t count) noexcept {
  if (count <= 0 || count > static_cast<std::int32_t>(kLinearStreamBytes)) return;
  // The key is copied first, as the stream copies it into its state, so that
  // out may overlap it.
  std::uint8_t k20[kKey];
  std::memcpy(k20, key, sizeof k20);
  const __m128i zero = _mm_setzero_si128();
  const __m128i low = _mm_set1_epi16(0x00FF);
  alignas(16) std::uint8_t last[16];
  for (std::int32_t at = 0; at < count; at += 16) {
    // Sixteen keystream bytes in two vectors of 16-bit lanes; the low byte
    // of each lane product is the product modulo 256.
    __m128i lo = zero;
    __m128i hi = zero;
    for (std::size_t i = 0; i < kKey; ++i) {
      const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&kCoef.c[i][at]));
      const __m128i k = _mm_set1_epi16(static_cast<short>(k20[i]));
      lo = _mm_add_epi16(lo, _mm_mullo_epi16(_mm_unpacklo_epi8(c, zero), k));
      hi = _mm_add_epi16(hi, _mm_mullo_epi16(_mm_unpackhi_epi8(c, zero), k));
    }
    const __m128i bytes = _mm_packus_epi16(_mm_and_si128(lo, low), _mm_and_si128(hi, low));
    if (count - at >= 16) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + at), bytes);
    } else {
      _mm_store_si128(reinterpret_cast<__m128i*>(last), bytes);
      std::memcpy(out + at, last, static_cast<std::size_t>(count - at));
      SecureWipe(last, sizeof last);
    }
  }
  SecureWipe(k20, sizeof k20);
}

}  // namespace cf

#endif
