// Declassify: the points where a value computed from secrets becomes public.
//
// From the private value and the nonce to the finished signature nothing
// may steer a branch or a memory index; the only exceptions are these marked
// points: the signature once it is complete, and the verdict of each of the
// container's checks. A build for the constant-time test (tests/ct, with
// CF_MEMCHECK_SEAM defined) tells valgrind's memcheck that the bytes are
// defined from here on, so that a test which marks the secrets undefined sees
// every other use of them in a branch or an address as an error. In every
// other build the calls are empty and compile away.
#pragma once

#include <cstddef>

#if defined(CF_MEMCHECK_SEAM)
#include <valgrind/memcheck.h>
#endif

namespace cf {

inline void Declassify(const void* p, std::size_t n) noexcept {
#if defined(CF_MEMCHECK_SEAM)
  (void)VALGRIND_MAKE_MEM_DEFINED(p, n);
#else
  (void)p;
  (void)n;
#endif
}

}  // namespace cf
