// Montgomery product for P (16 limbs of 32 bits) in x86-32 assembly with
// SSE2's pmuludq, two 32 x 32-bit products per instruction: the kernel of the
// 32-bit DLL on processors with SSE2.
//
// Mixed radix, so that no product needs its carry split off: a and q in
// words of 32 bits, b and M in digits of 16 bits, each zero-extended into a
// 64-bit lane. A product a[j] * b16[k] is below 2^48 and falls in column
// 2j + k of 16 bits; a column gathers at most 32 of them (a*b and q*M) and
// its carry, far below 2^64. Product scanning over pairs of columns (2p,
// 2p + 1), one xmm register for each pair: the pair's terms, then the carry
// from the pair below. In the low 16 pairs, q[p] = (low 32 bits at column 2p)
// * mont mod 2^32 is found next and q[p] * M16[0..1] added, which clears
// those 32 bits; every pair then passes (t0 + t1 * 2^16) >> 32 on as the next
// carry, and from pair 16 on its two digits make word p - 16 of
// (a*b + q*M) / 2^512, written straight to the result. q is the same number
// mod R as the 16-bit code's, so this is the same value, and the same
// correction follows.
//
// The operands in that form take more than a kilobyte, beyond
// WipeKernelFrame's reach from the C++ frame: the assembly takes that scratch
// below the stack pointer itself, addressed from esp, and overwrites it before
// it gives it back. The xmm registers are cleared as well.
//
// Constant time (mont_kernel.h): straight-line code at fixed offsets of the
// scratch, pmuludq's time does not depend on its operands, and the
// correction is the masked one of mont_kernel.h.
#include <cstddef>

#include "mp/mont_kernel.h"

#ifdef CF_MONT_SSE2

namespace cf {
namespace {

constexpr std::size_t kN = 16;

__attribute__((noinline, target("sse2"))) void Mul16(const std::uint16_t* a, const std::uint16_t* b,
                                                     std::uint16_t* result, const std::uint16_t* m,
                                                     std::uint64_t mont) noexcept {
  // In: mont; out: the bit above the result's words.
  auto word = static_cast<std::uint32_t>(mont);
  const std::uint16_t* pa = a;
  const std::uint16_t* pb = b;
  const std::uint16_t* pm = m;
  // Scratch from esp, 16-byte aligned: a[j] in both even dwords of slot j
  // (offset 0), q[j] likewise (256), b16 and M16 by pairs of digits (512,
  // 768), mont (1024); 1040 bytes. In the products the four tables are
  // reached from eax, ecx, edx and esi, each 128 bytes into its table, so that
  // every displacement fits in a byte.
  __asm__ __volatile__(
      // acc += X * Y, two lanes, on one of two chains (movaps loads the same
      // bits as movdqa, one byte shorter: the unrolled code is fetch-bound)
      ".macro cf_term0 x, xr, y, yr\n\t"
      "movaps \\y(%%\\yr), %%xmm2\n\t"
      "pmuludq \\x(%%\\xr), %%xmm2\n\t"
      "paddq %%xmm2, %%xmm0\n\t"
      ".endm\n\t"
      ".macro cf_term1 x, xr, y, yr\n\t"
      "movaps \\y(%%\\yr), %%xmm3\n\t"
      "pmuludq \\x(%%\\xr), %%xmm3\n\t"
      "paddq %%xmm3, %%xmm1\n\t"
      ".endm\n\t"
      // acc += X[j] * Y[k - j] for j from lo to hi (.Lcf_k, .Lcf_lo, .Lcf_hi),
      // X and Y tables of 16-byte slots, their base registers xr and yr
      ".macro cf_sum xr, yr\n\t"
      ".set .Lcf_j, .Lcf_lo\n\t"
      ".if .Lcf_hi >= .Lcf_lo\n\t"
      ".rept .Lcf_hi + 1 - .Lcf_lo\n\t"
      ".if .Lcf_j & 1\n\t"
      "cf_term1 (16*.Lcf_j-128), \\xr, (16*(.Lcf_k-.Lcf_j)-128), \\yr\n\t"
      ".else\n\t"
      "cf_term0 (16*.Lcf_j-128), \\xr, (16*(.Lcf_k-.Lcf_j)-128), \\yr\n\t"
      ".endif\n\t"
      ".set .Lcf_j, .Lcf_j + 1\n\t"
      ".endr\n\t"
      ".endif\n\t"
      ".endm\n\t"
      // The pair in xmm0 := (t0, t0 >> 16 + t1), the carry out in xmm4.
      ".macro cf_fold\n\t"
      "movdqa %%xmm0, %%xmm5\n\t"
      "psrlq $16, %%xmm5\n\t"
      "pslldq $8, %%xmm5\n\t"
      "paddq %%xmm5, %%xmm0\n\t"
      "movdqa %%xmm0, %%xmm4\n\t"
      "psrlq $16, %%xmm4\n\t"
      "psrldq $8, %%xmm4\n\t"
      ".endm\n\t"
      // The pair's two digits as one word, in the low dword of xmm0.
      ".macro cf_digits\n\t"
      "pand %%xmm7, %%xmm0\n\t"
      "pshufd $0x08, %%xmm0, %%xmm0\n\t"
      "pshuflw $0x08, %%xmm0, %%xmm0\n\t"
      ".endm\n\t"
      "movl %%esp, %%ebx\n\t"
      "subl $1040, %%esp\n\t"
      "andl $-16, %%esp\n\t"
      // a and b, then M in the same form as b, and mont
      "pxor %%xmm7, %%xmm7\n\t"
      ".set .Lcf_c, 0\n\t"
      ".rept 4\n\t"
      "movdqu (16*.Lcf_c)(%%esi), %%xmm0\n\t"
      "pshufd $0x00, %%xmm0, %%xmm1\n\t"
      "movdqa %%xmm1, (64*.Lcf_c)(%%esp)\n\t"
      "pshufd $0x55, %%xmm0, %%xmm1\n\t"
      "movdqa %%xmm1, (64*.Lcf_c+16)(%%esp)\n\t"
      "pshufd $0xAA, %%xmm0, %%xmm1\n\t"
      "movdqa %%xmm1, (64*.Lcf_c+32)(%%esp)\n\t"
      "pshufd $0xFF, %%xmm0, %%xmm1\n\t"
      "movdqa %%xmm1, (64*.Lcf_c+48)(%%esp)\n\t"
      ".irp cf_src, edx, ecx\n\t"
      "movdqu (16*.Lcf_c)(%%\\cf_src), %%xmm0\n\t"
      "movdqa %%xmm0, %%xmm1\n\t"
      "punpcklwd %%xmm7, %%xmm1\n\t"
      "movdqa %%xmm1, %%xmm2\n\t"
      "punpckldq %%xmm7, %%xmm2\n\t"
      "punpckhdq %%xmm7, %%xmm1\n\t"
      "punpckhwd %%xmm7, %%xmm0\n\t"
      "movdqa %%xmm0, %%xmm3\n\t"
      "punpckldq %%xmm7, %%xmm3\n\t"
      "punpckhdq %%xmm7, %%xmm0\n\t"
      ".ifc \\cf_src, edx\n\t"
      ".set .Lcf_o, 512+64*.Lcf_c\n\t"
      ".else\n\t"
      ".set .Lcf_o, 768+64*.Lcf_c\n\t"
      ".endif\n\t"
      "movdqa %%xmm2, .Lcf_o(%%esp)\n\t"
      "movdqa %%xmm1, (.Lcf_o+16)(%%esp)\n\t"
      "movdqa %%xmm3, (.Lcf_o+32)(%%esp)\n\t"
      "movdqa %%xmm0, (.Lcf_o+48)(%%esp)\n\t"
      ".endr\n\t"
      ".set .Lcf_c, .Lcf_c + 1\n\t"
      ".endr\n\t"
      "movd %%eax, %%xmm0\n\t"
      "movdqa %%xmm0, 1024(%%esp)\n\t"
      "leal 128(%%esp), %%eax\n\t"
      "leal 384(%%esp), %%ecx\n\t"
      "leal 640(%%esp), %%edx\n\t"
      "leal 896(%%esp), %%esi\n\t"
      "pcmpeqd %%xmm7, %%xmm7\n\t"
      "psrlq $48, %%xmm7\n\t"
      "pxor %%xmm4, %%xmm4\n\t"
      // Pairs 0 to 15: a[0..p]*b16 and q[0..p-1]*M16, then q[p] from the
      // low 32 bits, and q[p]*M16[0..1], which clears them.
      ".set .Lcf_k, 0\n\t"
      ".rept 16\n\t"
      "pxor %%xmm0, %%xmm0\n\t"
      "pxor %%xmm1, %%xmm1\n\t"
      ".set .Lcf_lo, 0\n\t"
      ".set .Lcf_hi, .Lcf_k\n\t"
      "cf_sum eax, edx\n\t"
      ".set .Lcf_hi, .Lcf_k - 2\n\t"
      "cf_sum ecx, esi\n\t"
      // q[p-1], just found, from its register
      ".if .Lcf_k\n\t"
      "movdqa -112(%%esi), %%xmm3\n\t"
      "pmuludq %%xmm6, %%xmm3\n\t"
      "paddq %%xmm3, %%xmm1\n\t"
      ".endif\n\t"
      "paddq %%xmm1, %%xmm0\n\t"
      "paddq %%xmm4, %%xmm0\n\t"
      "movdqa %%xmm0, %%xmm5\n\t"
      "psrldq $8, %%xmm5\n\t"
      "psllq $16, %%xmm5\n\t"
      "paddq %%xmm0, %%xmm5\n\t"
      "pmuludq 1024(%%esp), %%xmm5\n\t"
      "pshufd $0x00, %%xmm5, %%xmm6\n\t"
      "movdqa %%xmm6, (16*.Lcf_k-128)(%%ecx)\n\t"
      "movdqa %%xmm6, %%xmm5\n\t"
      "pmuludq -128(%%esi), %%xmm5\n\t"
      "paddq %%xmm5, %%xmm0\n\t"
      "cf_fold\n\t"
      ".set .Lcf_k, .Lcf_k + 1\n\t"
      ".endr\n\t"
      // Pairs 16 to 30: a[p-15..15]*b16 and q[p-15..15]*M16; the digits are
      // word p - 16 of the result.
      ".rept 15\n\t"
      "pxor %%xmm0, %%xmm0\n\t"
      "pxor %%xmm1, %%xmm1\n\t"
      ".set .Lcf_lo, .Lcf_k - 15\n\t"
      ".set .Lcf_hi, 15\n\t"
      "cf_sum eax, edx\n\t"
      "cf_sum ecx, esi\n\t"
      "paddq %%xmm1, %%xmm0\n\t"
      "paddq %%xmm4, %%xmm0\n\t"
      "cf_fold\n\t"
      "cf_digits\n\t"
      "movd %%xmm0, (4*(.Lcf_k-16))(%%edi)\n\t"
      ".set .Lcf_k, .Lcf_k + 1\n\t"
      ".endr\n\t"
      // Pair 31 is the carry alone: the top word and the bit above it.
      "movdqa %%xmm4, %%xmm0\n\t"
      "cf_fold\n\t"
      "cf_digits\n\t"
      "movd %%xmm0, 60(%%edi)\n\t"
      "movd %%xmm4, %%eax\n\t"
      // Scratch and registers cleared
      "pxor %%xmm0, %%xmm0\n\t"
      ".set .Lcf_o, 0\n\t"
      ".rept 65\n\t"
      "movdqa %%xmm0, .Lcf_o(%%esp)\n\t"
      ".set .Lcf_o, .Lcf_o + 16\n\t"
      ".endr\n\t"
      "movl %%ebx, %%esp\n\t"
      "pxor %%xmm1, %%xmm1\n\t"
      "pxor %%xmm2, %%xmm2\n\t"
      "pxor %%xmm3, %%xmm3\n\t"
      "pxor %%xmm4, %%xmm4\n\t"
      "pxor %%xmm5, %%xmm5\n\t"
      "pxor %%xmm6, %%xmm6\n\t"
      "pxor %%xmm7, %%xmm7\n\t"
      ".purgem cf_digits\n\t"
      ".purgem cf_fold\n\t"
      ".purgem cf_sum\n\t"
      ".purgem cf_term1\n\t"
      ".purgem cf_term0\n\t"
      : "+a"(word), "+S"(pa), "+d"(pb), "+c"(pm)
      : "D"(result)
      : "ebx", "cc", "memory", "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7");
  // result + word * R, below 2R
  SubtractWhileReachingR<std::uint32_t>(result, word, m, static_cast<int>(kN));
}

}  // namespace

void MontMul512Sse2(const std::uint16_t* a, const std::uint16_t* b, std::uint16_t* result,
                    const std::uint16_t* m, std::uint64_t mont) noexcept {
  Mul16(a, b, result, m, mont);
  WipeKernelFrame();
}

}  // namespace cf

#endif
