// The pick of the SHA-0 block core, made once per process.
#include "digest/sha0_block.h"

#include "platform/cpu.h"

namespace cf {

namespace {

constexpr DigestCore kPortableCore = {"portable", Sha0BlocksPortable};
#ifdef CF_SHA0_SHANI
constexpr DigestCore kShaNiCore = {"sha-ni", Sha0BlocksShaNi};

bool ShaNiUsable() noexcept {
  const CpuFeatures& cpu = Cpu();
  return cpu.sha && cpu.ssse3 && cpu.sse41;
}
#endif

const DigestCore* Pick() noexcept {
#ifdef CF_SHA0_SHANI
  if (ShaNiUsable()) return &kShaNiCore;
#endif
  return &kPortableCore;
}

}  // namespace

std::size_t DigestCoresAvailable(DigestCore* out, std::size_t capacity) noexcept {
  std::size_t n = 0;
  if (n < capacity) out[n++] = kPortableCore;
#ifdef CF_SHA0_SHANI
  if (n < capacity && ShaNiUsable()) out[n++] = kShaNiCore;
#endif
  return n;
}

const DigestCore& ActiveDigestCore() noexcept {
  // Initialised once, under the runtime's guard for local statics.
  static const DigestCore* const core = Pick();
  return *core;
}

const char* DigestCoreName() noexcept {
  return ActiveDigestCore().name;
}

}  // namespace cf
