// AllocHooks and the runtime heap, apart from the module frame: what code
// that only allocates includes (frame.cpp defines them).
#pragma once

#include <cstdint>

namespace cf {

// The allocate/release pair through which verification obtains its working
// memory. Bound at static initialisation to malloc and free, each through a
// one-line forwarding function; the library never rebinds it. Tests may swap
// it (e.g. for counting hooks) while no other thread uses the library.
struct AllocHooks {
  void* (*allocate)(std::int32_t bytes);  // null when the heap is exhausted
  void (*release)(void* block);           // never passed null
};
extern AllocHooks g_alloc_hooks;

// The forwarding functions themselves; the signing key comes from the
// runtime heap through them too.
void* HeapAllocate(std::int32_t bytes) noexcept;
void HeapRelease(void* block) noexcept;

}  // namespace cf
