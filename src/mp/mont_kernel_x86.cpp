// Montgomery products on 32-bit limbs in x86-32 assembly: the kernel of the
// 32-bit DLL for P (16 limbs) and for the seal modulus (5 limbs). The same
// rounds as the 32-bit C++ kernel (T += a * b[i], then T := (T + q*M) / 2^32
// with q = t[0] * mont), each limb step one mul and two carry additions. The
// operands are copied into one block so that a single base register (esi)
// reaches them all; edi counts the rounds and ebp stays the compiler's.
#include <cstddef>
#include <cstring>

#include "mp/mont_kernel.h"

#ifdef CF_MONT_X86

namespace cf {
namespace {

// The block the assembly reads (a, b, m, mont) and writes (t, below 2R: t[N]
// is 0 or 1 at the end of each round, t[N + 1] a scratch word). The offsets
// are fixed in the assembly: a at 0, b at 4N, m at 8N, mont at 12N, t at
// 12N + 4.
template <std::size_t N>
struct Block {
  std::uint32_t a[N];
  std::uint32_t b[N];
  std::uint32_t m[N];
  std::uint32_t mont;
  std::uint32_t t[N + 2];
};
static_assert(offsetof(Block<16>, t) == 196 && offsetof(Block<5>, t) == 64);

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
  for (auto& w : block->t) w = 0;
}

// Subtract M while the value reaches R (at most once), never merely because
// it is at least M; then the result, and the block wiped.
template <std::size_t N>
void Finish(Block<N>* block, std::uint16_t* result) noexcept {
  std::uint32_t* t = block->t;
  while (t[N] != 0) {
    std::uint32_t borrow = 0;
    for (std::size_t j = 0; j < N; ++j) {
      const std::uint32_t mj = block->m[j];
      const std::uint32_t next = (t[j] < mj || (t[j] == mj && borrow != 0)) ? 1u : 0u;
      t[j] -= mj + borrow;  // mod 2^32, also when mj + borrow wraps to 0
      borrow = next;
    }
    t[N] -= borrow;
  }
  for (std::size_t j = 0; j < 2 * N; ++j)
    result[j] = static_cast<std::uint16_t>(t[j / 2] >> (16 * (j % 2)));
  WipeBlock(block);
}

__attribute__((noinline)) void Mul16(const std::uint16_t* a, const std::uint16_t* b,
                                     std::uint16_t* result, const std::uint16_t* m,
                                     std::uint64_t mont) noexcept {
  Block<16> block;
  Load(&block, a, b, m, mont);
  Block<16>* p = &block;
  __asm__ __volatile__(
      "xorl %%edi, %%edi\n\t"
      "1:\n\t"
      // T += a * b[i]
      "movl 64(%%esi,%%edi), %%ebx\n\t"
      "xorl %%ecx, %%ecx\n\t"
      "movl 0(%%esi), %%eax\n\t"
      "mull %%ebx\n\t"
      "addl %%ecx, %%eax\n\t"
      "adcl $0, %%edx\n\t"
      "addl %%eax, 196(%%esi)\n\t"
      "adcl $0, %%edx\n\t"
      "movl %%edx, %%ecx\n\t"
      "movl 4(%%esi), %%eax\n\t"
      "mull %%ebx\n\t"
      "addl %%ecx, %%eax\n\t"
      "adcl $0, %%edx\n\t"
      "addl %%eax, 200(%%esi)\n\t"
      "adcl $0, %%edx\n\t"
      "movl %%edx, %%ecx\n\t"
      "movl 8(%%esi), %%eax\n\t"
      "mull %%ebx\n\t"
      "addl %%ecx, %%eax\n\t"
      "adcl $0, %%edx\n\t"
      "addl %%eax, 204(%%esi)\n\t"
      "adcl $0, %%edx\n\t"
      "movl %%edx, %%ecx\n\t"
      "movl 12(%%esi), %%eax\n\t"
      "mull %%ebx\n\t"
      "addl %%ecx, %%eax\n\t"
      "adcl $0, %%edx\n\t"
      "addl %%eax, 208(%%esi)\n\t"
      "adcl $0, %%edx\n\t"
      "movl %%edx, %%ecx\n\t"
      "movl 16(%%esi), %%eax\n\t"
      "mull %%ebx\n\t"
      "addl %%ecx, %%eax\n\t"
      "adcl $0, %%edx\n\t"
      "addl %%eax, 212(%%esi)\n\t"
      "adcl $0, %%edx\n\t"
      "movl %%edx, %%ecx\n\t"
      "movl 20(%%esi), %%eax\n\t"
      "mull %%ebx\n\t"
      "addl %%ecx, %%eax\n\t"
      "adcl $0, %%edx\n\t"
      "addl %%eax, 216(%%esi)\n\t"
      "adcl $0, %%edx\n\t"
      "movl %%edx, %%ecx\n\t"
      "movl 24(%%esi), %%eax\n\t"
      "mull %%ebx\n\t"
      "addl %%ecx, %%eax\n\t"
      "adcl $0, %%edx\n\t"
      "addl %%eax, 220(%%esi)\n\t"
      "adcl $0, %%edx\n\t"
      "movl %%edx, %%ecx\n\t"
      "movl 28(%%esi), %%eax\n\t"
      "mull %%ebx\n\t"
      "addl %%ecx, %%eax\n\t"
      "adcl $0, %%edx\n\t"
      "addl %%eax, 224(%%esi)\n\t"
      "adcl $0, %%edx\n\t"
      "movl %%edx, %%ecx\n\t"
      "movl 32(%%esi), %%eax\n\t"
      "mull %%ebx\n\t"
      "addl %%ecx, %%eax\n\t"
      "adcl $0, %%edx\n\t"
      "addl %%eax, 228(%%esi)\n\t"
      "adcl $0, %%edx\n\t"
      "movl %%edx, %%ecx\n\t"
      "movl 36(%%esi), %%eax\n\t"
      "mull %%ebx\n\t"
      "addl %%ecx, %%eax\n\t"
      "adcl $0, %%edx\n\t"
      "addl %%eax, 232(%%esi)\n\t"
      "adcl $0, %%edx\n\t"
      "movl %%edx, %%ecx\n\t"
      "movl 40(%%esi), %%eax\n\t"
      "mull %%ebx\n\t"
      "addl %%ecx, %%eax\n\t"
      "adcl $0, %%edx\n\t"
      "addl %%eax, 236(%%esi)\n\t"
      "adcl $0, %%edx\n\t"
      "movl %%edx, %%ecx\n\t"
      "movl 44(%%esi), %%eax\n\t"
      "mull %%ebx\n\t"
      "addl %%ecx, %%eax\n\t"
      "adcl $0, %%edx\n\t"
      "addl %%eax, 240(%%esi)\n\t"
      "adcl $0, %%edx\n\t"
      "movl %%edx, %%ecx\n\t"
      "movl 48(%%esi), %%eax\n\t"
      "mull %%ebx\n\t"
      "addl %%ecx, %%eax\n\t"
      "adcl $0, %%edx\n\t"
      "addl %%eax, 244(%%esi)\n\t"
      "adcl $0, %%edx\n\t"
      "movl %%edx, %%ecx\n\t"
      "movl 52(%%esi), %%eax\n\t"
      "mull %%ebx\n\t"
      "addl %%ecx, %%eax\n\t"
      "adcl $0, %%edx\n\t"
      "addl %%eax, 248(%%esi)\n\t"
      "adcl $0, %%edx\n\t"
      "movl %%edx, %%ecx\n\t"
      "movl 56(%%esi), %%eax\n\t"
      "mull %%ebx\n\t"
      "addl %%ecx, %%eax\n\t"
      "adcl $0, %%edx\n\t"
      "addl %%eax, 252(%%esi)\n\t"
      "adcl $0, %%edx\n\t"
      "movl %%edx, %%ecx\n\t"
      "movl 60(%%esi), %%eax\n\t"
      "mull %%ebx\n\t"
      "addl %%ecx, %%eax\n\t"
      "adcl $0, %%edx\n\t"
      "addl %%eax, 256(%%esi)\n\t"
      "adcl $0, %%edx\n\t"
      "movl %%edx, %%ecx\n\t"
      "addl %%ecx, 260(%%esi)\n\t"
      "movl $0, 264(%%esi)\n\t"
      "adcl $0, 264(%%esi)\n\t"
      // T := (T + q * M) / 2^32 with q = t[0] * mont mod 2^32
      "movl 196(%%esi), %%ebx\n\t"
      "imull 192(%%esi), %%ebx\n\t"
      "movl 128(%%esi), %%eax\n\t"
      "mull %%ebx\n\t"
      "addl 196(%%esi), %%eax\n\t"
      "adcl $0, %%edx\n\t"
      "movl %%edx, %%ecx\n\t"
      "movl 132(%%esi), %%eax\n\t"
      "mull %%ebx\n\t"
      "addl %%ecx, %%eax\n\t"
      "adcl $0, %%edx\n\t"
      "addl 200(%%esi), %%eax\n\t"
      "adcl $0, %%edx\n\t"
      "movl %%eax, 196(%%esi)\n\t"
      "movl %%edx, %%ecx\n\t"
      "movl 136(%%esi), %%eax\n\t"
      "mull %%ebx\n\t"
      "addl %%ecx, %%eax\n\t"
      "adcl $0, %%edx\n\t"
      "addl 204(%%esi), %%eax\n\t"
      "adcl $0, %%edx\n\t"
      "movl %%eax, 200(%%esi)\n\t"
      "movl %%edx, %%ecx\n\t"
      "movl 140(%%esi), %%eax\n\t"
      "mull %%ebx\n\t"
      "addl %%ecx, %%eax\n\t"
      "adcl $0, %%edx\n\t"
      "addl 208(%%esi), %%eax\n\t"
      "adcl $0, %%edx\n\t"
      "movl %%eax, 204(%%esi)\n\t"
      "movl %%edx, %%ecx\n\t"
      "movl 144(%%esi), %%eax\n\t"
      "mull %%ebx\n\t"
      "addl %%ecx, %%eax\n\t"
      "adcl $0, %%edx\n\t"
      "addl 212(%%esi), %%eax\n\t"
      "adcl $0, %%edx\n\t"
      "movl %%eax, 208(%%esi)\n\t"
      "movl %%edx, %%ecx\n\t"
      "movl 148(%%esi), %%eax\n\t"
      "mull %%ebx\n\t"
      "addl %%ecx, %%eax\n\t"
      "adcl $0, %%edx\n\t"
      "addl 216(%%esi), %%eax\n\t"
      "adcl $0, %%edx\n\t"
      "movl %%eax, 212(%%esi)\n\t"
      "movl %%edx, %%ecx\n\t"
      "movl 152(%%esi), %%eax\n\t"
      "mull %%ebx\n\t"
      "addl %%ecx, %%eax\n\t"
      "adcl $0, %%edx\n\t"
      "addl 220(%%esi), %%eax\n\t"
      "adcl $0, %%edx\n\t"
      "movl %%eax, 216(%%esi)\n\t"
      "movl %%edx, %%ecx\n\t"
      "movl 156(%%esi), %%eax\n\t"
      "mull %%ebx\n\t"
      "addl %%ecx, %%eax\n\t"
      "adcl $0, %%edx\n\t"
      "addl 224(%%esi), %%eax\n\t"
      "adcl $0, %%edx\n\t"
      "movl %%eax, 220(%%esi)\n\t"
      "movl %%edx, %%ecx\n\t"
      "movl 160(%%esi), %%eax\n\t"
      "mull %%ebx\n\t"
      "addl %%ecx, %%eax\n\t"
      "adcl $0, %%edx\n\t"
      "addl 228(%%esi), %%eax\n\t"
      "adcl $0, %%edx\n\t"
      "movl %%eax, 224(%%esi)\n\t"
      "movl %%edx, %%ecx\n\t"
      "movl 164(%%esi), %%eax\n\t"
      "mull %%ebx\n\t"
      "addl %%ecx, %%eax\n\t"
      "adcl $0, %%edx\n\t"
      "addl 232(%%esi), %%eax\n\t"
      "adcl $0, %%edx\n\t"
      "movl %%eax, 228(%%esi)\n\t"
      "movl %%edx, %%ecx\n\t"
      "movl 168(%%esi), %%eax\n\t"
      "mull %%ebx\n\t"
      "addl %%ecx, %%eax\n\t"
      "adcl $0, %%edx\n\t"
      "addl 236(%%esi), %%eax\n\t"
      "adcl $0, %%edx\n\t"
      "movl %%eax, 232(%%esi)\n\t"
      "movl %%edx, %%ecx\n\t"
      "movl 172(%%esi), %%eax\n\t"
      "mull %%ebx\n\t"
      "addl %%ecx, %%eax\n\t"
      "adcl $0, %%edx\n\t"
      "addl 240(%%esi), %%eax\n\t"
      "adcl $0, %%edx\n\t"
      "movl %%eax, 236(%%esi)\n\t"
      "movl %%edx, %%ecx\n\t"
      "movl 176(%%esi), %%eax\n\t"
      "mull %%ebx\n\t"
      "addl %%ecx, %%eax\n\t"
      "adcl $0, %%edx\n\t"
      "addl 244(%%esi), %%eax\n\t"
      "adcl $0, %%edx\n\t"
      "movl %%eax, 240(%%esi)\n\t"
      "movl %%edx, %%ecx\n\t"
      "movl 180(%%esi), %%eax\n\t"
      "mull %%ebx\n\t"
      "addl %%ecx, %%eax\n\t"
      "adcl $0, %%edx\n\t"
      "addl 248(%%esi), %%eax\n\t"
      "adcl $0, %%edx\n\t"
      "movl %%eax, 244(%%esi)\n\t"
      "movl %%edx, %%ecx\n\t"
      "movl 184(%%esi), %%eax\n\t"
      "mull %%ebx\n\t"
      "addl %%ecx, %%eax\n\t"
      "adcl $0, %%edx\n\t"
      "addl 252(%%esi), %%eax\n\t"
      "adcl $0, %%edx\n\t"
      "movl %%eax, 248(%%esi)\n\t"
      "movl %%edx, %%ecx\n\t"
      "movl 188(%%esi), %%eax\n\t"
      "mull %%ebx\n\t"
      "addl %%ecx, %%eax\n\t"
      "adcl $0, %%edx\n\t"
      "addl 256(%%esi), %%eax\n\t"
      "adcl $0, %%edx\n\t"
      "movl %%eax, 252(%%esi)\n\t"
      "movl %%edx, %%ecx\n\t"
      "movl 260(%%esi), %%eax\n\t"
      "addl %%ecx, %%eax\n\t"
      "movl %%eax, 256(%%esi)\n\t"
      "movl 264(%%esi), %%eax\n\t"
      "adcl $0, %%eax\n\t"
      "movl %%eax, 260(%%esi)\n\t"
      "addl $4, %%edi\n\t"
      "cmpl $64, %%edi\n\t"
      "jne 1b\n\t"
      : "+S"(p)
      :
      : "eax", "ebx", "ecx", "edx", "edi", "cc", "memory");
  Finish(&block, result);
}

__attribute__((noinline)) void Mul5(const std::uint16_t* a, const std::uint16_t* b,
                                    std::uint16_t* result, const std::uint16_t* m,
                                    std::uint64_t mont) noexcept {
  Block<5> block;
  Load(&block, a, b, m, mont);
  Block<5>* p = &block;
  __asm__ __volatile__(
      "xorl %%edi, %%edi\n\t"
      "1:\n\t"
      // T += a * b[i]
      "movl 20(%%esi,%%edi), %%ebx\n\t"
      "xorl %%ecx, %%ecx\n\t"
      "movl 0(%%esi), %%eax\n\t"
      "mull %%ebx\n\t"
      "addl %%ecx, %%eax\n\t"
      "adcl $0, %%edx\n\t"
      "addl %%eax, 64(%%esi)\n\t"
      "adcl $0, %%edx\n\t"
      "movl %%edx, %%ecx\n\t"
      "movl 4(%%esi), %%eax\n\t"
      "mull %%ebx\n\t"
      "addl %%ecx, %%eax\n\t"
      "adcl $0, %%edx\n\t"
      "addl %%eax, 68(%%esi)\n\t"
      "adcl $0, %%edx\n\t"
      "movl %%edx, %%ecx\n\t"
      "movl 8(%%esi), %%eax\n\t"
      "mull %%ebx\n\t"
      "addl %%ecx, %%eax\n\t"
      "adcl $0, %%edx\n\t"
      "addl %%eax, 72(%%esi)\n\t"
      "adcl $0, %%edx\n\t"
      "movl %%edx, %%ecx\n\t"
      "movl 12(%%esi), %%eax\n\t"
      "mull %%ebx\n\t"
      "addl %%ecx, %%eax\n\t"
      "adcl $0, %%edx\n\t"
      "addl %%eax, 76(%%esi)\n\t"
      "adcl $0, %%edx\n\t"
      "movl %%edx, %%ecx\n\t"
      "movl 16(%%esi), %%eax\n\t"
      "mull %%ebx\n\t"
      "addl %%ecx, %%eax\n\t"
      "adcl $0, %%edx\n\t"
      "addl %%eax, 80(%%esi)\n\t"
      "adcl $0, %%edx\n\t"
      "movl %%edx, %%ecx\n\t"
      "addl %%ecx, 84(%%esi)\n\t"
      "movl $0, 88(%%esi)\n\t"
      "adcl $0, 88(%%esi)\n\t"
      // T := (T + q * M) / 2^32 with q = t[0] * mont mod 2^32
      "movl 64(%%esi), %%ebx\n\t"
      "imull 60(%%esi), %%ebx\n\t"
      "movl 40(%%esi), %%eax\n\t"
      "mull %%ebx\n\t"
      "addl 64(%%esi), %%eax\n\t"
      "adcl $0, %%edx\n\t"
      "movl %%edx, %%ecx\n\t"
      "movl 44(%%esi), %%eax\n\t"
      "mull %%ebx\n\t"
      "addl %%ecx, %%eax\n\t"
      "adcl $0, %%edx\n\t"
      "addl 68(%%esi), %%eax\n\t"
      "adcl $0, %%edx\n\t"
      "movl %%eax, 64(%%esi)\n\t"
      "movl %%edx, %%ecx\n\t"
      "movl 48(%%esi), %%eax\n\t"
      "mull %%ebx\n\t"
      "addl %%ecx, %%eax\n\t"
      "adcl $0, %%edx\n\t"
      "addl 72(%%esi), %%eax\n\t"
      "adcl $0, %%edx\n\t"
      "movl %%eax, 68(%%esi)\n\t"
      "movl %%edx, %%ecx\n\t"
      "movl 52(%%esi), %%eax\n\t"
      "mull %%ebx\n\t"
      "addl %%ecx, %%eax\n\t"
      "adcl $0, %%edx\n\t"
      "addl 76(%%esi), %%eax\n\t"
      "adcl $0, %%edx\n\t"
      "movl %%eax, 72(%%esi)\n\t"
      "movl %%edx, %%ecx\n\t"
      "movl 56(%%esi), %%eax\n\t"
      "mull %%ebx\n\t"
      "addl %%ecx, %%eax\n\t"
      "adcl $0, %%edx\n\t"
      "addl 80(%%esi), %%eax\n\t"
      "adcl $0, %%edx\n\t"
      "movl %%eax, 76(%%esi)\n\t"
      "movl %%edx, %%ecx\n\t"
      "movl 84(%%esi), %%eax\n\t"
      "addl %%ecx, %%eax\n\t"
      "movl %%eax, 80(%%esi)\n\t"
      "movl 88(%%esi), %%eax\n\t"
      "adcl $0, %%eax\n\t"
      "movl %%eax, 84(%%esi)\n\t"
      "addl $4, %%edi\n\t"
      "cmpl $20, %%edi\n\t"
      "jne 1b\n\t"
      : "+S"(p)
      :
      : "eax", "ebx", "ecx", "edx", "edi", "cc", "memory");
  Finish(&block, result);
}

}  // namespace

void MontMul512X86(const std::uint16_t* a, const std::uint16_t* b, std::uint16_t* result,
                   const std::uint16_t* m, std::uint64_t mont) noexcept {
  Mul16(a, b, result, m, mont);
  WipeKernelFrame();
}

void MontMul160X86(const std::uint16_t* a, const std::uint16_t* b, std::uint16_t* result,
                   const std::uint16_t* m, std::uint64_t mont) noexcept {
  Mul5(a, b, result, m, mont);
  WipeKernelFrame();
}

}  // namespace cf

#endif
