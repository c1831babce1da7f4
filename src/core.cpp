#include "core.h"

#include <cstring>

namespace cf {

void SecureWipe(void* p, std::size_t n) noexcept {
  // A plain memset, which the library's memset does a vector at a time, and
  // then an assembly statement that is told it reads all memory through p:
  // the compiler must therefore carry out every store before it, even when
  // the memory is never read again or is released right after.
  if (n != 0) std::memset(p, 0, n);
  __asm__ __volatile__("" : : "r"(p) : "memory");
}

namespace {

using Word = std::uintptr_t;

// dst[i] := src[i] XOR other[i] (or XOR the byte's copies in `spread` when
// other is null).
inline void XorWords(std::uint8_t* dst, const std::uint8_t* src, const std::uint8_t* other,
                     Word spread, std::size_t n) noexcept {
  std::size_t i = 0;
  for (; i + sizeof(Word) <= n; i += sizeof(Word)) {
    Word a;
    Word b = spread;
    std::memcpy(&a, src + i, sizeof a);
    if (other != nullptr) std::memcpy(&b, other + i, sizeof b);
    a ^= b;
    std::memcpy(dst + i, &a, sizeof a);
  }
  for (; i < n; ++i) {
    const std::uint8_t b = other != nullptr ? other[i] : static_cast<std::uint8_t>(spread);
    dst[i] = static_cast<std::uint8_t>(src[i] ^ b);
  }
}

}  // namespace

void XorBytes(std::uint8_t* dst, const std::uint8_t* src, std::size_t n) noexcept {
  XorWords(dst, dst, src, 0, n);
}

void XorBytesWith(std::uint8_t* dst, const std::uint8_t* src, std::uint8_t mask,
                  std::size_t n) noexcept {
  XorWords(dst, src, nullptr, static_cast<Word>(~Word{0} / 0xFFu) * mask, n);
}

}  // namespace cf
