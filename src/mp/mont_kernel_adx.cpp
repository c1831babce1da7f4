// Montgomery products modulo 512-bit moduli with mulx and the two carry
// chains of adcx and adox: the kernel of x86-64 processors with BMI2 and ADX.
//
// Contract: mont_kernel.h's, bit for bit (the final subtraction's rule
// included); a, b any values below R, M odd, mont = -M^-1 mod 2^64; result
// may be a, b or both.
// Constant time: one straight run of instructions with no branch, whose
// memory accesses go to fixed offsets of a, b, m and result; the correction
// subtracts M times the top limb (0 or 1) in either case.
//
// Algorithm: the 64-bit kernel's. Eight rounds of T += a * b[i], then
// T += q * M with q = (T mod 2^64) * mont mod 2^64, which clears T's low
// limb, then T /= 2^64. mulx leaves the flags alone, so the low halves of the
// products ride the carry flag (adcx) and the high halves the overflow flag
// (adox). Each pass starts with an xor, which clears both flags (the imul
// that makes q sets them) and lets the processor start the pass before the
// previous one ends.
//
// Carries: T stays below a + M < 2R between rounds (nine limbs, the top one 0
// or 1), and T + a * b[i] + q * M stays below 2^577 (ten limbs, the top one 0
// or 1), so no carry leaves limb 9. The high half of a 64-bit product is at
// most 2^64 - 2, so adding the overflow flag to the last one cannot wrap:
// that closes the overflow chain a limb early, one addition fewer per pass.
//
// Register plan (all fifteen general registers):
//   rsi        a, read in place (the bytes of 32 16-bit limbs are those of 8
//              little-endian 64-bit ones; the loads need no alignment)
//   rbp        m, read in place; the caller's rbp waits in xmm0, since GCC
//              refuses rbp as a clobber where it is the frame pointer
//              (unoptimised and sanitizer builds)
//   xmm1       b's address; b[i] is fetched into rdx at the start of round i
//   xmm2       result's address, back in rsi for the store at the end
//   xmm3       mont, into rdx for each q
//   rdx        the multiplier of mulx: b[i], then q
//   r13, r14   the low and high half of each product
//   ten limbs  T, in a ring of ten registers: rbx rcx rdi r8 r9 r10 r11 r12
//              rax r15. Round i (from 1) holds limb L in ring[(i - 1 + L)
//              mod 10], so T /= 2^64 costs nothing: the register of limb 0,
//              cleared by the reduction, is limb 9 of the next round. Round 0
//              starts from T = 0 and is written apart (limbs 0 to 8 in rax
//              rbx rcx rdi r8 r9 r10 r11 r12, its reduction's limb 9 back in
//              rax).
// The assembler unrolls the rounds: cf_round emits round i and its reduction,
// then calls itself with the ring turned by one register, up to round 7.
//
// No limb of the product goes to memory other than result, which is stored
// last, after the final reads of a and b, which it may overwrite; so there is
// no stack scratch to wipe. The scratch registers that held limbs (rax, rcx,
// rdx, rdi, r8 to r11) are cleared before the block ends: nothing else
// would overwrite them. rbx and r12 to r15 are callee-saved: the compiler
// saves the caller's values on entry (they are declared clobbered) and
// restores them on return, and that restore is what overwrites the last limbs
// they held; clearing them first would be overwritten the same way, and the
// ABI wants the caller's values back regardless. The xmm registers hold
// addresses and mont, nothing of the product.
#include <cstdint>

#include "mp/mont_kernel.h"

#ifdef CF_MONT_ADX

namespace cf {
namespace {

__attribute__((noinline)) void MontMul512AdxBody(const std::uint16_t* a, const std::uint16_t* b,
                                                 std::uint16_t* result, const std::uint16_t* m,
                                                 std::uint64_t mont) noexcept {
  // The macros are defined and purged within the statement, so that each copy
  // of it assembles alone.
  __asm__ __volatile__(
      // reg := 0 by the 32-bit xor (the shorter encoding) of a ring register
      ".macro cf_clear reg\n\t"
      ".ifc \\reg,%%rax\n\t xorl %%eax, %%eax\n\t .endif\n\t"
      ".ifc \\reg,%%rbx\n\t xorl %%ebx, %%ebx\n\t .endif\n\t"
      ".ifc \\reg,%%rcx\n\t xorl %%ecx, %%ecx\n\t .endif\n\t"
      ".ifc \\reg,%%rdi\n\t xorl %%edi, %%edi\n\t .endif\n\t"
      ".ifc \\reg,%%r8\n\t xorl %%r8d, %%r8d\n\t .endif\n\t"
      ".ifc \\reg,%%r9\n\t xorl %%r9d, %%r9d\n\t .endif\n\t"
      ".ifc \\reg,%%r10\n\t xorl %%r10d, %%r10d\n\t .endif\n\t"
      ".ifc \\reg,%%r11\n\t xorl %%r11d, %%r11d\n\t .endif\n\t"
      ".ifc \\reg,%%r12\n\t xorl %%r12d, %%r12d\n\t .endif\n\t"
      ".ifc \\reg,%%r15\n\t xorl %%r15d, %%r15d\n\t .endif\n\t"
      ".endm\n\t"
      // lo += low half of rdx * [base + off] on CF, hi += its high half on OF
      ".macro cf_step base, off, lo, hi\n\t"
      "mulxq \\off(\\base), %%r13, %%r14\n\t"
      "adcxq %%r13, \\lo\n\t"
      "adoxq %%r14, \\hi\n\t"
      ".endm\n\t"
      // T (limbs l0 to l9) += rdx * the eight limbs at base. The high half of
      // the last product takes OF and goes in on CF, limb 9 the last carry;
      // zero is a register known to be 0 (limb 9 itself after a round's clear,
      // limb 0 after a reduction has cleared it).
      ".macro cf_pass base, l0, l1, l2, l3, l4, l5, l6, l7, l8, l9, zero\n\t"
      "cf_step \\base, 0, \\l0, \\l1\n\t"
      "cf_step \\base, 8, \\l1, \\l2\n\t"
      "cf_step \\base, 16, \\l2, \\l3\n\t"
      "cf_step \\base, 24, \\l3, \\l4\n\t"
      "cf_step \\base, 32, \\l4, \\l5\n\t"
      "cf_step \\base, 40, \\l5, \\l6\n\t"
      "cf_step \\base, 48, \\l6, \\l7\n\t"
      "mulxq 56(\\base), %%r13, %%r14\n\t"
      "adcxq %%r13, \\l7\n\t"
      "adoxq \\zero, %%r14\n\t"
      "adcxq %%r14, \\l8\n\t"
      "adcxq \\zero, \\l9\n\t"
      ".endm\n\t"
      // T += q * M with q = T mod 2^64 * mont, which clears limb 0; T /= 2^64
      // is left to the caller's naming, limb 0's register becoming limb 9.
      ".macro cf_reduce l0, l1, l2, l3, l4, l5, l6, l7, l8, l9\n\t"
      "movq %%xmm3, %%rdx\n\t"
      "imulq \\l0, %%rdx\n\t"
      "xorl %%r13d, %%r13d\n\t"
      "cf_pass %%rbp, \\l0, \\l1, \\l2, \\l3, \\l4, \\l5, \\l6, \\l7, \\l8, \\l9, \\l0\n\t"
      ".endm\n\t"
      // Round 0's product with a[off / 8]: its high half is limb hi, its low
      // half goes into limb lo on CF.
      ".macro cf_first off, lo, hi\n\t"
      "mulxq \\off(%%rsi), %%r13, \\hi\n\t"
      "adcxq %%r13, \\lo\n\t"
      ".endm\n\t"
      // limb -= limb off / 8 of M times rdx, with the borrow
      ".macro cf_borrow off, limb\n\t"
      "mulxq \\off(%%rbp), %%r13, %%r14\n\t"
      "sbbq %%r13, \\limb\n\t"
      ".endm\n\t"
      // Round i (1 to 7, b[i] at offset off = 8i): T += a * b[i], then its
      // reduction; then round i + 1 with the ring turned by one.
      ".macro cf_round off, l0, l1, l2, l3, l4, l5, l6, l7, l8, l9\n\t"
      "movq %%xmm1, %%rdx\n\t"
      "movq \\off(%%rdx), %%rdx\n\t"
      "cf_clear \\l9\n\t"
      "cf_pass %%rsi, \\l0, \\l1, \\l2, \\l3, \\l4, \\l5, \\l6, \\l7, \\l8, \\l9, \\l9\n\t"
      "cf_reduce \\l0, \\l1, \\l2, \\l3, \\l4, \\l5, \\l6, \\l7, \\l8, \\l9\n\t"
      ".if \\off < 56\n\t"
      "cf_round \\off+8, \\l1, \\l2, \\l3, \\l4, \\l5, \\l6, \\l7, \\l8, \\l9, \\l0\n\t"
      ".endif\n\t"
      ".endm\n\t"
      "movq %%rbp, %%xmm0\n\t"
      "movq %%rdi, %%xmm1\n\t"
      "movq %%rcx, %%xmm2\n\t"
      "movq %%rdx, %%xmm3\n\t"
      "movq (%%rdi), %%rdx\n\t"
      "movq %%rax, %%rbp\n\t"
      // Round 0: T = a * b[0]. T is zero, so each high half lands in its limb
      // directly and one chain adds the low halves; the top (high half of a[7]
      // * b[0], at most 2^64 - 2) takes the last carry without overflow.
      "xorl %%r13d, %%r13d\n\t"
      "mulxq 0(%%rsi), %%rax, %%rbx\n\t"
      "cf_first 8, %%rbx, %%rcx\n\t"
      "cf_first 16, %%rcx, %%rdi\n\t"
      "cf_first 24, %%rdi, %%r8\n\t"
      "cf_first 32, %%r8, %%r9\n\t"
      "cf_first 40, %%r9, %%r10\n\t"
      "cf_first 48, %%r10, %%r11\n\t"
      "cf_first 56, %%r11, %%r12\n\t"
      "adcq $0, %%r12\n\t"
      // Its reduction: limb 9 is limb 0's register, cleared by it.
      "cf_reduce %%rax, %%rbx, %%rcx, %%rdi, %%r8, %%r9, %%r10, %%r11, %%r12, %%rax\n\t"
      "cf_round 8, %%rbx, %%rcx, %%rdi, %%r8, %%r9, %%r10, %%r11, %%r12, %%rax, %%r15\n\t"
      // After round 7's reduction the result is in r12 rax r15 rbx rcx rdi r8
      // r9 and the top limb, 0 or 1, in r10. M times the top limb is
      // subtracted: M when T reaches R, whose borrow then clears the top, and
      // 0 otherwise, with the same instructions. mulx makes each limb of that
      // multiple without touching the flags, so one borrow chain runs through.
      "movq %%r10, %%rdx\n\t"
      "mulxq 0(%%rbp), %%r13, %%r14\n\t"
      "subq %%r13, %%r12\n\t"
      "cf_borrow 8, %%rax\n\t"
      "cf_borrow 16, %%r15\n\t"
      "cf_borrow 24, %%rbx\n\t"
      "cf_borrow 32, %%rcx\n\t"
      "cf_borrow 40, %%rdi\n\t"
      "cf_borrow 48, %%r8\n\t"
      "cf_borrow 56, %%r9\n\t"
      "movq %%xmm2, %%rsi\n\t"
      "movq %%xmm0, %%rbp\n\t"
      "movq %%r12, 0(%%rsi)\n\t"
      "movq %%rax, 8(%%rsi)\n\t"
      "movq %%r15, 16(%%rsi)\n\t"
      "movq %%rbx, 24(%%rsi)\n\t"
      "movq %%rcx, 32(%%rsi)\n\t"
      "movq %%rdi, 40(%%rsi)\n\t"
      "movq %%r8, 48(%%rsi)\n\t"
      "movq %%r9, 56(%%rsi)\n\t"
      // No limb stays in a scratch register either.
      "xorl %%eax, %%eax\n\t"
      "xorl %%ecx, %%ecx\n\t"
      "xorl %%edx, %%edx\n\t"
      "xorl %%edi, %%edi\n\t"
      "xorl %%r8d, %%r8d\n\t"
      "xorl %%r9d, %%r9d\n\t"
      "xorl %%r10d, %%r10d\n\t"
      "xorl %%r11d, %%r11d\n\t"
      ".purgem cf_round\n\t"
      ".purgem cf_reduce\n\t"
      ".purgem cf_borrow\n\t"
      ".purgem cf_first\n\t"
      ".purgem cf_pass\n\t"
      ".purgem cf_step\n\t"
      ".purgem cf_clear\n\t"
      : "+S"(a), "+D"(b), "+c"(result), "+a"(m), "+d"(mont)
      :
      : "rbx", "r8", "r9", "r10", "r11", "r12", "r13", "r14", "r15", "xmm0", "xmm1", "xmm2", "xmm3",
        "cc", "memory");
}

}  // namespace

// The product never leaves the registers, in any build. An unoptimised build
// still overwrites the frame after each product, as it does for the C++
// kernels: there the compiler's code around the assembly is at its most
// literal, and the pass costs optimised builds nothing. (Always doing so
// would cost a large part of the kernel's time.)
void MontMul512Adx(const std::uint16_t* a, const std::uint16_t* b, std::uint16_t* result,
                   const std::uint16_t* m, std::uint64_t mont) noexcept {
  MontMul512AdxBody(a, b, result, m, mont);
#ifndef __OPTIMIZE__
  WipeKernelFrame();
#endif
}

}  // namespace cf

#endif
