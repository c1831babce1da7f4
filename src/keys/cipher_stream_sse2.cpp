// The 20-byte key's keystream with the key array in an SSE2 register: bytes
// 0 to 15 in one vector, 16 to 19 in a 32-bit word. Each pass over the array
// is CipherStreamTwentyPortable's: the accumulator takes the five-byte sums of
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
  std::uint32_t t32;
  std::memcpy(&t32, s->k + 16, sizeof t32);
  __m128i tv = _mm_cvtsi32_si128(static_cast<int>(t32));  // bytes 16..19, the rest zero
  std::uint32_t acc = s->acc;
  // Bytes 0-4 and 10-14 (the sums of groups 0 and 2 in the two halves), and
  // bytes 5-9 (group 1, split across the halves).
  const __m128i mask_a = _mm_setr_epi8(-1, -1, -1, -1, -1, 0, 0, 0, 0, 0, -1, -1, -1, -1, -1, 0);
  const __m128i mask_b = _mm_setr_epi8(0, 0, 0, 0, 0, -1, -1, -1, -1, -1, 0, 0, 0, 0, 0, 0);
  const __m128i low4 = _mm_setr_epi32(-1, 0, 0, 0);
  const __m128i zero = _mm_setzero_si128();
  for (std::int32_t n = 0; n < count; ++n) {
    for (int pass = 0; pass < 2; ++pass) {
      // The pass's four groups shift the accumulator four times:
      // acc := 16 acc + 16 s0 + 8 s1 + 4 s2 + 2 s3 (mod 2^32).
      const __m128i sa = _mm_sad_epu8(_mm_and_si128(v, mask_a), zero);
      const __m128i sb = _mm_sad_epu8(_mm_and_si128(v, mask_b), zero);
      const auto s0 = static_cast<std::uint32_t>(_mm_cvtsi128_si32(sa));
      const auto s2 = static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(sa, 8)));
      const auto s1 = static_cast<std::uint32_t>(_mm_cvtsi128_si32(sb)) +
                      static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(sb, 8)));
      const auto s3 = (static_cast<std::uint32_t>(_mm_extract_epi16(v, 7)) >> 8) +
                      static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_sad_epu8(tv, zero)));
      acc = (acc << 4) + (s0 << 4) + (s1 << 3) + (s2 << 2) + (s3 << 1);

      // Rounds 0 to 15: the array shifted by 1, 3 and 4 bytes, the tail
      // bytes moving in at the top.
      const __m128i w1 = _mm_or_si128(_mm_srli_si128(v, 1), _mm_slli_si128(tv, 15));
      const __m128i w3 = _mm_or_si128(_mm_srli_si128(v, 3), _mm_slli_si128(tv, 13));
      const __m128i w4 = _mm_or_si128(_mm_srli_si128(v, 4), _mm_slli_si128(tv, 12));
      v = _mm_add_epi8(_mm_add_epi8(v, w1), _mm_add_epi8(w3, w4));
      // Rounds 16 to 19 are the same sum over the old tail followed by the
      // four new head bytes: u = t16..t19, k0'..k3'.
      const __m128i u = _mm_unpacklo_epi32(tv, v);
      const __m128i sum = _mm_add_epi8(_mm_add_epi8(u, _mm_srli_si128(u, 1)),
                                       _mm_add_epi8(_mm_srli_si128(u, 3), _mm_srli_si128(u, 4)));
      tv = _mm_and_si128(sum, low4);
    }
    out[n] = static_cast<std::uint8_t>(acc);
    acc >>= 8;
  }
  _mm_storeu_si128(reinterpret_cast<__m128i*>(s->k), v);
  t32 = static_cast<std::uint32_t>(_mm_cvtsi128_si32(tv));
  std::memcpy(s->k + 16, &t32, sizeof t32);
  s->acc = acc;
}

}  // namespace cf

#endif
