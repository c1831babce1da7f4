// Looking at what a call left on the stack below its caller, for tests that
// secrets are wiped. Usage, from one function so that every call starts at
// the same depth:
//   StackProbe<N>::Clear();  operation();  StackProbe<N>::Snapshot();
//   StackProbe<N>::LongestRun(secret, size) < limit
// N must exceed the operation's stack use. The helpers are never inlined, so
// each one's frame starts where the operation's did. Results depend on the
// build: a sanitizer build lays the stack out differently.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core.h"

namespace cftest {

template <std::size_t N>
struct StackProbe {
  static inline unsigned char snapshot[N];

  __attribute__((noinline)) static void Clear() {
    unsigned char area[N];
    cf::SecureWipe(area, sizeof area);  // stores the compiler may not drop
  }

  // Reads its own frame before writing it: the bytes there are whatever the
  // last call at this depth left, which is the point.
#pragma GCC diagnostic push
#ifndef __clang__
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#pragma GCC diagnostic ignored "-Wuninitialized"
  __attribute__((noinline)) static void Snapshot() {
    volatile unsigned char area[N];
    for (std::size_t i = 0; i < N; ++i) snapshot[i] = area[i];
  }
#pragma GCC diagnostic pop

  // The longest run of consecutive bytes of pattern found in the snapshot.
  static std::size_t LongestRun(const std::uint8_t* pattern, std::size_t n) {
    std::size_t best = 0;
    for (std::size_t at = 0; at < N; ++at) {
      for (std::size_t from = 0; from < n; ++from) {
        std::size_t run = 0;
        while (at + run < N && from + run < n && snapshot[at + run] == pattern[from + run]) ++run;
        if (run > best) best = run;
      }
    }
    return best;
  }
};

}  // namespace cftest
