// The part of the C++ runtime that cfcrypt.dll brings itself: the guards of
// function-local statics.
//
// The DLL carries its own static copy of the MinGW runtime, and whatever
// state that copy keeps for the process stays behind when the DLL unloads:
// nothing calls it back. Its posix-thread layer takes a TLS index, a block
// and handles for each thread it sees; its exception runtime keeps an
// emergency pool and registers the DLL's unwind tables under a lock of that
// layer. A host that loads the DLL for each use loses them at every unload
// and, once the TLS indexes run out, cannot load it at all. So the DLL is
// built without C++ exceptions (nothing in it throws) and without
// thread_local (per-thread state is in TLS slots it gives back, platform.h),
// and the one runtime service it still needs, the thread-safe guard of a
// function-local static, is defined here on the Win32 primitives alone, so
// that the runtime's own (which takes the posix-thread layer's lock and may
// throw) is not linked in. tests/dll checks that none of those pieces is in
// the DLL.
//
// The guard is the C++ ABI's: byte 0 set once the static is built (the code
// the compiler emits reads it before calling here), byte 1 set while one
// thread builds it. A second thread that finds it being built yields until
// it is done; the wait is short and happens only on a static's first use.
#include <windows.h>

#include <cstdint>

namespace {

using Guard = std::uint64_t;

char* GuardBytes(Guard* guard) noexcept {
  return reinterpret_cast<char*>(guard);
}

}  // namespace

extern "C" int __cxa_guard_acquire(Guard* guard) noexcept {
  char* const bytes = GuardBytes(guard);
  for (;;) {
    if (__atomic_load_n(&bytes[0], __ATOMIC_ACQUIRE) != 0) return 0;
    char idle = 0;
    if (__atomic_compare_exchange_n(&bytes[1], &idle, 1, false, __ATOMIC_ACQ_REL,
                                    __ATOMIC_ACQUIRE)) {
      // Built by another thread between the two looks: nothing to do.
      if (__atomic_load_n(&bytes[0], __ATOMIC_ACQUIRE) == 0) return 1;
      __atomic_store_n(&bytes[1], 0, __ATOMIC_RELEASE);
      return 0;
    }
    ::SwitchToThread();
  }
}

extern "C" void __cxa_guard_release(Guard* guard) noexcept {
  char* const bytes = GuardBytes(guard);
  __atomic_store_n(&bytes[0], 1, __ATOMIC_RELEASE);
  __atomic_store_n(&bytes[1], 0, __ATOMIC_RELEASE);
}

// Only reached when a static's initialiser throws, which nothing in the DLL
// can; the next use tries again.
extern "C" void __cxa_guard_abort(Guard* guard) noexcept {
  __atomic_store_n(&GuardBytes(guard)[1], 0, __ATOMIC_RELEASE);
}
