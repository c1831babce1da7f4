// Arithmetic modulo the small moduli on machine words: the order Q
// (R = 2^144) and the seal modulus (R = 2^160), on 64-bit words where the
// target has a 128-bit product and on 32-bit words elsewhere.
//
// R is not a whole number of 64-bit words (nor, for Q, of 32-bit ones), so
// the Montgomery product reduces in rounds of different widths: one round
// per whole word of R, then one round of the bits left over, each making
// the low bits of the accumulator zero with q_r = t * mont mod 2^width. The
// q_r together are q = -a*b*M^-1 mod R, which is unique, so the value
// (a*b + q*M) / R is the 16-bit code's, and the same correction follows
// (M taken away only when the value reaches R).
//
// Constant time: fixed loops over fixed word counts, no branch on the
// values, the correction and the reductions by masks.
#include <cstring>

#include "core.h"
#include "mp/mont_kernel.h"
#include "mp/mont_split.h"

namespace cf {
namespace {

#if defined(__SIZEOF_INT128__)
using Word = std::uint64_t;
__extension__ typedef unsigned __int128 Wide;
#else
using Word = std::uint32_t;
using Wide = std::uint64_t;
#endif
constexpr int kWordBits = 8 * sizeof(Word);

constexpr std::size_t WordsFor(int bits) noexcept {
  return static_cast<std::size_t>((bits + kWordBits - 1) / kWordBits);
}

// Reads the little-endian number of `bytes` bytes into `words` words,
// zero above.
template <std::size_t kWords>
void LoadWords(Word (&w)[kWords], const void* p, std::size_t bytes) noexcept {
  std::memset(w, 0, sizeof w);
  std::memcpy(w, p, bytes);
}

// All ones when bit is 1 (bit is 0 or 1), hidden from the optimiser.
inline Word MaskOf(Word bit) noexcept {
  Word mask = Word{0} - bit;
  __asm__("" : "+r"(mask));
  return mask;
}

// t := t - (s AND mask) over n words; returns the borrow.
template <std::size_t kWords>
Word SubMasked(Word (&t)[kWords], const Word (&s)[kWords], Word mask) noexcept {
  Word borrow = 0;
  for (std::size_t j = 0; j < kWords; ++j) {
    const Wide v = static_cast<Wide>(t[j]) - (s[j] & mask) - borrow;
    t[j] = static_cast<Word>(v);
    borrow = static_cast<Word>(v >> (2 * kWordBits - 1));  // 1 when it wrapped
  }
  return borrow;
}

// result := (a*b + q*M) / 2^kBits, less M when that reaches 2^kBits.
template <int kBits>
__attribute__((noinline)) void MulBits(const std::uint16_t* a16, const std::uint16_t* b16,
                                       std::uint16_t* result, const std::uint16_t* m16,
                                       std::uint64_t mont64) noexcept {
  constexpr std::size_t kN = WordsFor(kBits);
  constexpr std::size_t kFull = static_cast<std::size_t>(kBits / kWordBits);
  constexpr int kRest = kBits % kWordBits;
  constexpr std::size_t kBytes = kBits / 8;
  const auto mont = static_cast<Word>(mont64);
  Word a[kN], b[kN], m[kN];
  LoadWords(a, a16, kBytes);
  LoadWords(b, b16, kBytes);
  LoadWords(m, m16, kBytes);

  // t := a*b, then the rounds add q_r*M at word r (the value stays below
  // 2^(2 kBits + 1), within 2 kN words).
  Word t[2 * kN + 1] = {};
  Wide v = 0;
  for (std::size_t i = 0; i < kN; ++i) {
    Word carry = 0;
    for (std::size_t j = 0; j < kN; ++j) {
      v = static_cast<Wide>(a[j]) * b[i] + t[i + j] + carry;
      t[i + j] = static_cast<Word>(v);
      carry = static_cast<Word>(v >> kWordBits);
    }
    t[i + kN] = carry;
  }
  const auto add_qm = [&t, &m, &v](std::size_t at, Word q) noexcept {
    Word carry = 0;
    for (std::size_t j = 0; j < kN; ++j) {
      v = static_cast<Wide>(q) * m[j] + t[at + j] + carry;
      t[at + j] = static_cast<Word>(v);
      carry = static_cast<Word>(v >> kWordBits);
    }
    for (std::size_t j = at + kN; j < 2 * kN + 1; ++j) {
      v = static_cast<Wide>(t[j]) + carry;
      t[j] = static_cast<Word>(v);
      carry = static_cast<Word>(v >> kWordBits);
    }
  };
  for (std::size_t r = 0; r < kFull; ++r) add_qm(r, static_cast<Word>(t[r] * mont));
  if constexpr (kRest != 0) {
    add_qm(kFull, static_cast<Word>(t[kFull] * mont) & ((Word{1} << kRest) - 1));
  }

  // The value, below R + M < 2R, in kN words with its bit kBits (a word of
  // its own when R is a whole number of words).
  Word out[kN];
  Word top;
  if constexpr (kRest != 0) {
    for (std::size_t j = 0; j < kN; ++j) {
      out[j] =
          static_cast<Word>((t[kFull + j] >> kRest) | (t[kFull + j + 1] << (kWordBits - kRest)));
    }
    top = (out[kN - 1] >> (kBits - kWordBits * static_cast<int>(kN - 1))) & 1;
  } else {
    for (std::size_t j = 0; j < kN; ++j) out[j] = t[kFull + j];
    top = t[kFull + kN] & 1;
  }
  // Less M when it reaches R; with the bit inside the words the difference
  // clears it, and beside them the borrow cancels it.
  SubMasked(out, m, MaskOf(top));
  std::memcpy(result, out, kBytes);
  v = 0;
  WipeAccumulator(t);
  WipeAccumulator(out);
  WipeAccumulator(a);
  WipeAccumulator(b);
}

// t := t + k modulo 2^kBits, then, when that carried out of bit kBits, the
// sum less M until a subtraction borrows: R - M + ((t + k - R) mod M),
// MpAddBytesMod's value. M's bit length is public, so the masked
// subtractions of M * 2^s, s from kBits - bitlen(M) down to 0, are counted
// by it alone.
template <int kBits>
void AddModBits(std::uint16_t* t16, const std::uint8_t* bytes, const std::uint16_t* m16) noexcept {
  constexpr std::size_t kN = WordsFor(kBits);
  constexpr std::size_t kBytes = kBits / 8;
  constexpr int kTopBits =
      kBits - kWordBits * static_cast<int>(kN - 1);  // bits of R in the top word
  static_assert(kTopBits < kWordBits, "the carry out of bit kBits sits in the top word");
  Word t[kN], k[kN], m[kN];
  LoadWords(t, t16, kBytes);
  LoadWords(k, bytes, kBytes);
  LoadWords(m, m16, kBytes);
  Word carry = 0;
  for (std::size_t j = 0; j < kN; ++j) {
    const Wide v = static_cast<Wide>(t[j]) + k[j] + carry;
    t[j] = static_cast<Word>(v);
    carry = static_cast<Word>(v >> kWordBits);
  }
  const Word take_reduced = MaskOf((t[kN - 1] >> kTopBits) & 1);
  t[kN - 1] &= (Word{1} << kTopBits) - 1;

  std::size_t top = kN - 1;
  while (top > 0 && m[top] == 0) --top;
  int bits = kWordBits * static_cast<int>(top);
  for (Word w = m[top]; w != 0; w >>= 1) ++bits;
  const int shift = kBits - bits;
  Word ms[kN] = {};
  for (std::size_t j = 0; j < kN; ++j) {
    const std::size_t at = j + static_cast<std::size_t>(shift / kWordBits);
    const int off = shift % kWordBits;
    if (at < kN) ms[at] |= static_cast<Word>(m[j] << off);
    if (off != 0 && at + 1 < kN) ms[at + 1] |= static_cast<Word>(m[j] >> (kWordBits - off));
  }
  // u < 2 * ms before each step and u < ms after it, so u < M at the end.
  Word u[kN], d[kN];
  std::memcpy(u, t, sizeof u);
  const Word all = ~Word{0};
  for (int s = shift; s >= 0; --s) {
    std::memcpy(d, u, sizeof d);
    const Word keep = MaskOf(SubMasked(d, ms, all));  // all ones when u < ms
    for (std::size_t j = 0; j < kN; ++j) u[j] = (u[j] & keep) | (d[j] & ~keep);
    for (std::size_t j = 0; j < kN; ++j) {
      const Word next = j + 1 < kN ? ms[j + 1] : 0;
      ms[j] = static_cast<Word>((ms[j] >> 1) | (next << (kWordBits - 1)));
    }
  }
  // R - M + u, that is (u - M) mod R.
  SubMasked(u, m, all);
  u[kN - 1] &= (Word{1} << kTopBits) - 1;
  for (std::size_t j = 0; j < kN; ++j) t[j] = (u[j] & take_reduced) | (t[j] & ~take_reduced);
  std::memcpy(t16, t, kBytes);
  WipeAccumulator(t);
  WipeAccumulator(k);
  WipeAccumulator(u);
  WipeAccumulator(d);
}

// The nonce's Barrett reduction of X (320 bits) modulo N (at least 2^128,
// below 2^160) with mu = floor(2^320 / N): q := ((X >> 128) * mu) >> 192 is
// at most 2 below floor(X / N), so X - q*N, formed modulo 2^192, is below 3N
// and two masked subtractions of N finish it.
constexpr std::size_t kXWords = 320 / kWordBits;
constexpr std::size_t kHighAt = 128 / kWordBits;  // X >> 128 starts at this word
constexpr std::size_t kHighWords = kXWords - kHighAt;
constexpr std::size_t kLowWords = 192 / kWordBits;

static_assert(sizeof(NonceReducer::n) == kLowWords * sizeof(Word));
static_assert(sizeof(NonceReducer::mu) == kHighWords * sizeof(Word));

}  // namespace

void MontMul144Words(const std::uint16_t* a, const std::uint16_t* b, std::uint16_t* result,
                     const std::uint16_t* m, std::uint64_t mont) noexcept {
  MulBits<144>(a, b, result, m, mont);
  WipeKernelFrame();
}

void MontMul160Words(const std::uint16_t* a, const std::uint16_t* b, std::uint16_t* result,
                     const std::uint16_t* m, std::uint64_t mont) noexcept {
  MulBits<160>(a, b, result, m, mont);
  WipeKernelFrame();
}

void AddBytesMod144Words(std::uint16_t* t, const std::uint8_t bytes[18],
                         const std::uint16_t* m) noexcept {
  AddModBits<144>(t, bytes, m);
}

void MakeNonceReducer(const std::uint16_t n16[9], NonceReducer* reducer) noexcept {
  Word n[kLowWords];
  Word mu[kHighWords] = {};
  LoadWords(n, n16, 18);
  // 2^320 / N bit by bit, rem kept below N (so within kLowWords words).
  Word rem[kLowWords] = {};
  for (int bit = 320; bit >= 0; --bit) {
    Word carry = bit == 320 ? 1 : 0;
    for (std::size_t j = 0; j < kLowWords; ++j) {
      const Word hi = rem[j] >> (kWordBits - 1);
      rem[j] = static_cast<Word>((rem[j] << 1) | carry);
      carry = hi;
    }
    Word d[kLowWords];
    std::memcpy(d, rem, sizeof d);
    if (SubMasked(d, n, ~Word{0}) == 0) {
      std::memcpy(rem, d, sizeof rem);
      if (bit < kWordBits * static_cast<int>(kHighWords))
        mu[bit / kWordBits] |= Word{1} << (bit % kWordBits);
    }
  }
  std::memcpy(reducer->n, n, sizeof n);
  std::memcpy(reducer->mu, mu, sizeof mu);
}

void ReduceNonceWords(const NonceReducer& reducer, const std::uint8_t wide[40],
                      std::uint8_t k[18]) noexcept {
  Word n[kLowWords];
  Word mu[kHighWords];
  std::memcpy(n, reducer.n, sizeof n);
  std::memcpy(mu, reducer.mu, sizeof mu);
  Word x[kXWords];
  LoadWords(x, wide, 40);
  Word prod[2 * kHighWords] = {};
  Wide v = 0;
  for (std::size_t i = 0; i < kHighWords; ++i) {
    Word carry = 0;
    for (std::size_t j = 0; j < kHighWords; ++j) {
      v = static_cast<Wide>(x[kHighAt + i]) * mu[j] + prod[i + j] + carry;
      prod[i + j] = static_cast<Word>(v);
      carry = static_cast<Word>(v >> kWordBits);
    }
    prod[i + kHighWords] = carry;
  }
  const Word* q = prod + (192 / kWordBits);
  // r := X - q*N modulo 2^192.
  Word qn[kLowWords] = {};
  for (std::size_t i = 0; i < kLowWords; ++i) {
    Word carry = 0;
    for (std::size_t j = 0; i + j < kLowWords; ++j) {
      v = static_cast<Wide>(q[i]) * n[j] + qn[i + j] + carry;
      qn[i + j] = static_cast<Word>(v);
      carry = static_cast<Word>(v >> kWordBits);
    }
  }
  Word r[kLowWords];
  std::memcpy(r, x, sizeof r);
  const Word all = ~Word{0};
  SubMasked(r, qn, all);
  for (int pass = 0; pass < 2; ++pass) {
    Word d[kLowWords];
    std::memcpy(d, r, sizeof d);
    const Word keep = MaskOf(SubMasked(d, n, all));  // all ones when r < N
    for (std::size_t j = 0; j < kLowWords; ++j) r[j] = (r[j] & keep) | (d[j] & ~keep);
    WipeAccumulator(d);
  }
  // k := r + 1, in [1, N].
  Word carry = 1;
  for (std::size_t j = 0; j < kLowWords; ++j) {
    v = static_cast<Wide>(r[j]) + carry;
    r[j] = static_cast<Word>(v);
    carry = static_cast<Word>(v >> kWordBits);
  }
  std::memcpy(k, r, 18);
  v = 0;
  WipeAccumulator(x);
  WipeAccumulator(prod);
  WipeAccumulator(qn);
  WipeAccumulator(r);
}

}  // namespace cf
