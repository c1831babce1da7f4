// The 20-byte key's keystream with the key array in an SSE2 register: bytes
// 0 to 15 in one vector, 16 to 19 in a 32-bit word. Each pass over the array
// is the portable NextTwenty's: the accumulator takes the five-byte sums of
// the array as the pass found it, rounds 0 to 15 are one vector of byte sums
// of the array shifted by 0, 1, 3 and 4 bytes, and rounds 16 to 19 follow
// from the first four new bytes.
#include <cstring>

#include "keys/cipher_stream.h"

#ifdef CF_CIPHER_SSE2

#include <emmintrin.h>

namespace cf {

__attribute__((target("sse2"))) void CipherStreamTwentySse2(CipherStream* s, std::uint8_t* out,
                                                            std::int32_t count) noexcept {
  __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s->k));
  std::uint32_t t;
  std::memcpy(&t, s->k + 16, sizeof t);
  std::uint32_t acc = s->acc;
  // Bytes 0-4 and 10-14 (the sums of groups 0 and 2 in the two halves), and
  // bytes 5-9 (group 1, split across the halves).
  const __m128i mask_a = _mm_setr_epi8(-1, -1, -1, -1, -1, 0, 0, 0, 0, 0, -1, -1, -1, -1, -1, 0);
  const __m128i mask_b = _mm_setr_epi8(0, 0, 0, 0, 0, -1, -1, -1, -1, -1, 0, 0, 0, 0, 0, 0);
  const __m128i zero = _mm_setzero_si128();
  for (std::int32_t n = 0; n < count; ++n) {
    for (int pass = 0; pass < 2; ++pass) {
      const __m128i sa = _mm_sad_epu8(_mm_and_si128(v, mask_a), zero);
      const __m128i sb = _mm_sad_epu8(_mm_and_si128(v, mask_b), zero);
      const auto s0 = static_cast<std::uint32_t>(_mm_cvtsi128_si32(sa));
      const auto s2 = static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(sa, 8)));
      const auto s1 = static_cast<std::uint32_t>(_mm_cvtsi128_si32(sb)) +
                      static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(sb, 8)));
      const std::uint32_t t0 = t & 0xFFu, t1 = (t >> 8) & 0xFFu, t2 = (t >> 16) & 0xFFu,
                          t3 = t >> 24;
      const std::uint32_t k15 = static_cast<std::uint32_t>(_mm_extract_epi16(v, 7)) >> 8;
      const std::uint32_t s3 = k15 + t0 + t1 + t2 + t3;
      acc = (acc + s0) << 1;
      acc = (acc + s1) << 1;
      acc = (acc + s2) << 1;
      acc = (acc + s3) << 1;

      const __m128i tv = _mm_cvtsi32_si128(static_cast<int>(t));
      const __m128i w1 = _mm_or_si128(_mm_srli_si128(v, 1), _mm_slli_si128(tv, 15));
      const __m128i w3 = _mm_or_si128(_mm_srli_si128(v, 3), _mm_slli_si128(tv, 13));
      const __m128i w4 = _mm_or_si128(_mm_srli_si128(v, 4), _mm_slli_si128(tv, 12));
      v = _mm_add_epi8(_mm_add_epi8(v, w1), _mm_add_epi8(w3, w4));
      const auto h = static_cast<std::uint32_t>(_mm_cvtsi128_si32(v));
      const std::uint32_t h0 = h & 0xFFu, h1 = (h >> 8) & 0xFFu, h2 = (h >> 16) & 0xFFu,
                          h3 = h >> 24;
      t = ((t0 + t1 + t3 + h0) & 0xFFu) | (((t1 + t2 + h0 + h1) & 0xFFu) << 8) |
          (((t2 + t3 + h1 + h2) & 0xFFu) << 16) | (((t3 + h0 + h2 + h3) & 0xFFu) << 24);
    }
    out[n] = static_cast<std::uint8_t>(acc);
    acc >>= 8;
  }
  _mm_storeu_si128(reinterpret_cast<__m128i*>(s->k), v);
  std::memcpy(s->k + 16, &t, sizeof t);
  s->acc = acc;
}

}  // namespace cf

#endif
