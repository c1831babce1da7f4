// Montgomery products on 32-bit limbs in x86-32 assembly: the kernel of the
// 32-bit DLL for the seal modulus (5 limbs), and for P (16 limbs) on
// processors without SSE2 (mont_kernel_sse2.cpp has P's product otherwise).
//
// Product scanning: the columns of a*b + q*M are summed one after the other,
// lowest first, into a three-word accumulator in registers (ebx, ecx, edi;
// each limb product one mul and three carry additions, none of them through
// memory). Column k holds a[j]*b[k - j] and q[j]*M[k - j]. In the low N
// columns q[k] = c0 * mont mod 2^32 is found once the column's other terms
// are in, and q[k]*M[0] then clears c0; each column shifts the accumulator
// down by a word, and columns N to 2N - 1 give the words of
// (a*b + q*M) / 2^(32N). q is the same number mod R as the rounds of the
// 16-bit code find, so this is the same value, and the same correction
// follows.
//
// The operands are copied into one block so that a single base register
// (esi) reaches them all, and ebp stays the compiler's. The columns are
// unrolled by the assembler (.rept) from the block's offsets.
//
// Constant time (mont_kernel.h): the columns are straight-line code at fixed
// offsets, mul's time does not depend on its operands on the processors this
// runs on, and the correction after it is the masked one of mont_kernel.h.
#include <cstddef>
#include <cstring>

#include "mp/mont_kernel.h"

#ifdef CF_MONT_X86

namespace cf {
namespace {

// The block the assembly reads (a, b, m, mont) and writes (q, and t: the N
// words of the result and the carry above them, 0 or 1 since the value is
// below 2R).
template <std::size_t N>
struct Block {
  std::uint32_t a[N];
  std::uint32_t b[N];
  std::uint32_t m[N];
  std::uint32_t mont;
  std::uint32_t q[N];
  std::uint32_t t[N + 1];
};

template <std::size_t N>
void WipeBlock(Block<N>* block) noexcept {
  volatile std::uint32_t* p = reinterpret_cast<volatile std::uint32_t*>(block);
  for (std::size_t i = 0; i < sizeof(Block<N>) / 4; ++i) p[i] = 0;
  __asm__ __volatile__("" : : "r"(block) : "memory");
}

template <std::size_t N>
void Load(Block<N>* block, const std::uint16_t* a, const std::uint16_t* b, const std::uint16_t* m,
          std::uint64_t mont) noexcept {
  std::memcpy(block->a, a, sizeof block->a);
  std::memcpy(block->b, b, sizeof block->b);
  std::memcpy(block->m, m, sizeof block->m);
  block->mont = static_cast<std::uint32_t>(mont);
}

// The final correction by mont_kernel.h's rule, masked; then the result, and
// the block wiped.
template <std::size_t N>
void Finish(Block<N>* block, std::uint16_t* result) noexcept {
  std::uint32_t* t = block->t;
  SubtractWhileReachingR<std::uint32_t>(t, t[N], block->m, static_cast<int>(N));
  for (std::size_t j = 0; j < 2 * N; ++j)
    result[j] = static_cast<std::uint16_t>(t[j / 2] >> (16 * (j % 2)));
  WipeBlock(block);
}

template <std::size_t N>
__attribute__((noinline)) void Mul(const std::uint16_t* a, const std::uint16_t* b,
                                   std::uint16_t* result, const std::uint16_t* m,
                                   std::uint64_t mont) noexcept {
  using B = Block<N>;
  B block;
  Load(&block, a, b, m, mont);
  B* p = &block;
  // The macros are defined and purged within the statement, so that each
  // copy of it assembles alone.
  __asm__ __volatile__(
      // c += [x] * [y]
      ".macro cf_mac x, y\n\t"
      "movl \\x(%%esi), %%eax\n\t"
      "mull \\y(%%esi)\n\t"
      "addl %%eax, %%ebx\n\t"
      "adcl %%edx, %%ecx\n\t"
      "adcl $0, %%edi\n\t"
      ".endm\n\t"
      // c += X[j] * Y[k - j] for j from lo to hi (.Lcf_k, .Lcf_lo, .Lcf_hi), X
      // at offset x and Y at offset y
      ".macro cf_sum x, y\n\t"
      ".set .Lcf_j, .Lcf_lo\n\t"
      ".rept .Lcf_hi + 1 - .Lcf_lo\n\t"
      "cf_mac (\\x+4*.Lcf_j), (\\y+4*(.Lcf_k-.Lcf_j))\n\t"
      ".set .Lcf_j, .Lcf_j + 1\n\t"
      ".endr\n\t"
      ".endm\n\t"
      "xorl %%ebx, %%ebx\n\t"
      "xorl %%ecx, %%ecx\n\t"
      "xorl %%edi, %%edi\n\t"
      // Columns 0 to N - 1: a[0..k]*b and q[0..k-1]*M, then q[k] from c0,
      // and q[k]*M[0], which leaves c0 at 0.
      ".set .Lcf_k, 0\n\t"
      ".rept %c[n]\n\t"
      ".set .Lcf_lo, 0\n\t"
      ".set .Lcf_hi, .Lcf_k\n\t"
      "cf_sum %c[a], %c[b]\n\t"
      ".set .Lcf_hi, .Lcf_k - 1\n\t"
      "cf_sum %c[q], %c[m]\n\t"
      "movl %%ebx, %%eax\n\t"
      "imull %c[mont](%%esi), %%eax\n\t"
      "movl %%eax, (%c[q]+4*.Lcf_k)(%%esi)\n\t"
      "mull %c[m](%%esi)\n\t"
      "addl %%eax, %%ebx\n\t"
      "adcl %%edx, %%ecx\n\t"
      "adcl $0, %%edi\n\t"
      "movl %%ecx, %%ebx\n\t"
      "movl %%edi, %%ecx\n\t"
      "xorl %%edi, %%edi\n\t"
      ".set .Lcf_k, .Lcf_k + 1\n\t"
      ".endr\n\t"
      // Columns N to 2N - 2: a[k-N+1..N-1]*b and q[k-N+1..N-1]*M; c0 is
      // word k - N of the result.
      ".rept %c[n] - 1\n\t"
      ".set .Lcf_lo, .Lcf_k - %c[n] + 1\n\t"
      ".set .Lcf_hi, %c[n] - 1\n\t"
      "cf_sum %c[a], %c[b]\n\t"
      "cf_sum %c[q], %c[m]\n\t"
      "movl %%ebx, (%c[t]+4*(.Lcf_k-%c[n]))(%%esi)\n\t"
      "movl %%ecx, %%ebx\n\t"
      "movl %%edi, %%ecx\n\t"
      "xorl %%edi, %%edi\n\t"
      ".set .Lcf_k, .Lcf_k + 1\n\t"
      ".endr\n\t"
      // Column 2N - 1 is the carry alone: the top word and the bit above it.
      "movl %%ebx, (%c[t]+4*%c[n]-4)(%%esi)\n\t"
      "movl %%ecx, (%c[t]+4*%c[n])(%%esi)\n\t"
      "xorl %%eax, %%eax\n\t"
      "xorl %%edx, %%edx\n\t"
      "xorl %%ebx, %%ebx\n\t"
      "xorl %%ecx, %%ecx\n\t"
      ".purgem cf_sum\n\t"
      ".purgem cf_mac\n\t"
      : "+S"(p)
      : [n] "i"(N), [a] "i"(offsetof(B, a)), [b] "i"(offsetof(B, b)), [m] "i"(offsetof(B, m)),
        [mont] "i"(offsetof(B, mont)), [q] "i"(offsetof(B, q)), [t] "i"(offsetof(B, t))
      : "eax", "ebx", "ecx", "edx", "edi", "cc", "memory");
  Finish(&block, result);
}

}  // namespace

void MontMul512X86(const std::uint16_t* a, const std::uint16_t* b, std::uint16_t* result,
                   const std::uint16_t* m, std::uint64_t mont) noexcept {
  Mul<16>(a, b, result, m, mont);
  WipeKernelFrame();
}

void MontMul160X86(const std::uint16_t* a, const std::uint16_t* b, std::uint16_t* result,
                   const std::uint16_t* m, std::uint64_t mont) noexcept {
  Mul<5>(a, b, result, m, mont);
  WipeKernelFrame();
}

}  // namespace cf

#endif
