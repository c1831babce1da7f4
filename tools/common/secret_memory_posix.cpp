// Locked pages for secrets on POSIX systems.
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif

#include "common/secret_memory.h"

namespace common {
namespace os {

// A failed mlock is reported through *locked and does not fail the call; both outputs are written
// only on success.
void* MapSecretPages(std::size_t n, std::size_t* mapped, bool* locked) {
  const long page = ::sysconf(_SC_PAGESIZE);
  const std::size_t unit = page > 0 ? static_cast<std::size_t>(page) : 4096;
  // Rounding up adds at most unit - 1, so this bound keeps the sum from wrapping round to a tiny
  // mapping.
  if (n > SIZE_MAX - unit) return nullptr;
  // With 4096-byte pages, 100 becomes 4096 and 4097 becomes 8192.
  const std::size_t size = (n + unit - 1) / unit * unit;
  void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return nullptr;
#ifdef MADV_DONTDUMP
  ::madvise(p, size, MADV_DONTDUMP);
#endif
  *locked = ::mlock(p, size) == 0;
  *mapped = size;
  return p;
}

void UnmapSecretPages(void* p, std::size_t mapped, bool locked) {
  if (locked) ::munlock(p, mapped);
  ::munmap(p, mapped);
}

void NoCoreDumps() {
  // Zeroes both the soft and the hard limit.
  struct rlimit none {};
  ::setrlimit(RLIMIT_CORE, &none);
#ifdef __linux__
  ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
#endif
}

}  // namespace os
}  // namespace common
