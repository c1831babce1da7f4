// The SHA-0 block cores as a variant family.
#include "digest/sha0_block.h"

#include <iterator>

#include "platform/cpu.h"

namespace cf {
namespace {

constexpr VariantInfo kInfo[] = {
    {"portable", kNeedsNothing},
#ifdef CF_SHA0_SHANI
    {"sha-ni", kNeedsSha | kNeedsSsse3 | kNeedsSse41},
#endif
};

constexpr Sha0BlockFn kCores[] = {
    Sha0BlocksPortable,
#ifdef CF_SHA0_SHANI
    Sha0BlocksShaNi,
#endif
};
static_assert(std::size(kInfo) == std::size(kCores));

constinit VariantFamily g_family{"digest core", kInfo, std::size(kInfo)};

}  // namespace

VariantFamily& DigestCores() noexcept {
  return g_family;
}

Sha0BlockFn DigestCoreAt(std::size_t i) noexcept {
  return kCores[i < std::size(kCores) ? i : 0];
}

}  // namespace cf
