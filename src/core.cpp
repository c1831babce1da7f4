#include "core.h"

namespace cf {

void SecureWipe(void* p, std::size_t n) noexcept {
  volatile unsigned char* b = static_cast<volatile unsigned char*>(p);
  while (n-- != 0) *b++ = 0;
  // Keeps the stores ordered before whatever releases the memory.
  __asm__ __volatile__("" : : "r"(p) : "memory");
}

}  // namespace cf
