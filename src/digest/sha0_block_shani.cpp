// The SHA-0 block core on the x86 SHA extensions, for 32- and 64-bit builds.
// Only the functions of this file are compiled for the extensions (target
// attribute), so nothing else in the library can pick up their instructions;
// the picker calls the core only on a processor that has them.
//
// The rounds are SHA-1's: sha1rnds4 does four rounds on A..D with the round
// function and constant of its immediate, sha1nexte derives the next four
// rounds' E from the A of four rounds before. The schedule is where SHA-0
// differs: sha1msg2 would rotate each new word by one, so it cannot be used.
// Four words W[t..t+3] (W[t] in the top lane, as the instructions take them)
// are built from
//   x  = sha1msg1(W[t-16..t-13], W[t-12..t-9])   W[t-16+i] ^ W[t-14+i]
//   x ^= W[t-8..t-5]
//   x ^= W[t-3..t-1], 0                          the newest three words
//   x ^= 0, 0, 0, x[top]                         W[t+3] takes W[t] itself
#include "digest/sha0_block.h"

#ifdef CF_SHA0_SHANI

#include <immintrin.h>

#include "platform/cpu.h"

#define CF_SHANI_TARGET __attribute__((target("sha,sse4.1,ssse3")))
#define CF_SHANI_INLINE CF_SHANI_TARGET __attribute__((always_inline)) inline

// On 32-bit Windows a caller may hand over a stack aligned to 4 bytes only,
// and the vectors spilled in this function need 16: realign on entry there.
#if defined(__i386__)
#define CF_SHANI_ENTRY CF_SHANI_TARGET __attribute__((force_align_arg_pointer))
#else
#define CF_SHANI_ENTRY CF_SHANI_TARGET
#endif

namespace cf {

namespace {

// W[t..t+3] from the four groups before it, oldest first.
CF_SHANI_INLINE __m128i Schedule(__m128i w16, __m128i w12, __m128i w8, __m128i w4) {
  __m128i x = _mm_sha1msg1_epu32(w16, w12);
  x = _mm_xor_si128(x, w8);
  x = _mm_xor_si128(x, _mm_slli_si128(w4, 4));
  return _mm_xor_si128(x, _mm_srli_si128(x, 12));
}

// Four rounds with the words w: E from the A saved four rounds ago (prev),
// then prev becomes the A..D these rounds start from.
template <int F>
CF_SHANI_INLINE void Rounds(__m128i& abcd, __m128i& prev, __m128i w) {
  const __m128i e = _mm_sha1nexte_epu32(prev, w);
  prev = abcd;
  abcd = _mm_sha1rnds4_epu32(abcd, e, F);
}

// Four rounds, with the next four words computed first into w0.
#define CF_SCHEDULED(F, w0, w1, w2, w3) \
  w0 = Schedule(w0, w1, w2, w3);        \
  Rounds<F>(abcd, prev, w0)

}  // namespace

CF_SHANI_ENTRY void Sha0BlocksShaNi(std::uint32_t state[5], const std::uint8_t* blocks,
                                    std::size_t count) noexcept {
  if (count == 0) return;
  // These instructions have no VEX form. Run while the upper halves of the
  // vector registers are still marked in use by earlier AVX code, each of
  // them waits on those halves on some processors: a 32-bit process under
  // Wine starts that way now and then and then digested at three quarters
  // of the speed. vzeroupper (on a processor with AVX) marks them unused.
  if (Cpu().avx2) __asm__ volatile("vzeroupper");
  // Reverses the 16 bytes: big-endian words, the first in the top lane.
  const __m128i byte_order = _mm_set_epi64x(0x0001020304050607LL, 0x08090A0B0C0D0E0FLL);
  // A in the top lane down to D in the lowest; E alone in the top lane.
  __m128i abcd = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state)), 0x1B);
  __m128i e0 = _mm_set_epi32(static_cast<int>(state[4]), 0, 0, 0);
  for (; count != 0; --count, blocks += kSha0BlockBytes) {
    const __m128i abcd_start = abcd;
    const __m128i e_start = e0;
    const auto* in = reinterpret_cast<const __m128i*>(blocks);
    __m128i m0 = _mm_shuffle_epi8(_mm_loadu_si128(in + 0), byte_order);
    __m128i m1 = _mm_shuffle_epi8(_mm_loadu_si128(in + 1), byte_order);
    __m128i m2 = _mm_shuffle_epi8(_mm_loadu_si128(in + 2), byte_order);
    __m128i m3 = _mm_shuffle_epi8(_mm_loadu_si128(in + 3), byte_order);

    // Rounds 0..3 take E from the chaining value itself.
    __m128i prev = abcd;
    abcd = _mm_sha1rnds4_epu32(abcd, _mm_add_epi32(e0, m0), 0);
    Rounds<0>(abcd, prev, m1);
    Rounds<0>(abcd, prev, m2);
    Rounds<0>(abcd, prev, m3);
    // Rounds 16..19 finish the first round function.
    CF_SCHEDULED(0, m0, m1, m2, m3);
    // m1 now holds W[4..7] and is the oldest group: the rotation continues.
    CF_SCHEDULED(1, m1, m2, m3, m0);
    CF_SCHEDULED(1, m2, m3, m0, m1);
    CF_SCHEDULED(1, m3, m0, m1, m2);
    CF_SCHEDULED(1, m0, m1, m2, m3);
    CF_SCHEDULED(1, m1, m2, m3, m0);
    CF_SCHEDULED(2, m2, m3, m0, m1);
    CF_SCHEDULED(2, m3, m0, m1, m2);
    CF_SCHEDULED(2, m0, m1, m2, m3);
    CF_SCHEDULED(2, m1, m2, m3, m0);
    CF_SCHEDULED(2, m2, m3, m0, m1);
    CF_SCHEDULED(3, m3, m0, m1, m2);
    CF_SCHEDULED(3, m0, m1, m2, m3);
    CF_SCHEDULED(3, m1, m2, m3, m0);
    CF_SCHEDULED(3, m2, m3, m0, m1);
    CF_SCHEDULED(3, m3, m0, m1, m2);

    // E after the 80 rounds is the A of four rounds before the end, rotated.
    e0 = _mm_sha1nexte_epu32(prev, e_start);
    abcd = _mm_add_epi32(abcd, abcd_start);
  }
  _mm_storeu_si128(reinterpret_cast<__m128i*>(state), _mm_shuffle_epi32(abcd, 0x1B));
  state[4] = static_cast<std::uint32_t>(_mm_extract_epi32(e0, 3));
}

}  // namespace cf

#endif  // CF_SHA0_SHANI
