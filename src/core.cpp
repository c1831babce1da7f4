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

}  // namespace cf
