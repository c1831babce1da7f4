// Locked pages for secrets on Windows.
#include <windows.h>

#include <cstdint>

#include "common/secret_memory.h"

namespace common {
namespace os {

void* MapSecretPages(std::size_t n, std::size_t* mapped, bool* locked) {
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  const std::size_t unit = info.dwPageSize != 0 ? info.dwPageSize : 4096;
  // Leaves headroom for the rounding below, which would otherwise wrap for a huge n.
  if (n > SIZE_MAX - unit) return nullptr;
  const std::size_t size = (n + unit - 1) / unit * unit;
  // Reserves and commits in one call; freshly committed pages read as zero.
  void* p = VirtualAlloc(nullptr, size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
  if (p == nullptr) return nullptr;
  *locked = VirtualLock(p, size) != 0;
  *mapped = size;
  return p;
}

void UnmapSecretPages(void* p, std::size_t mapped, bool locked) {
  if (locked) VirtualUnlock(p, mapped);
  // MEM_RELEASE demands a size of 0 and the base address VirtualAlloc returned, and frees the
  // whole reservation.
  VirtualFree(p, 0, MEM_RELEASE);
}

void NoCoreDumps() {}

}  // namespace os
}  // namespace common
