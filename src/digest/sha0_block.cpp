// The SHA-0 block cores as a variant family.
#include "digest/sha0_block.h"

#include <iterator>

#include "platform/cpu.h"

namespace cf {
namespace {

constexpr VariantRow<Sha0BlockFn> kRows[] = {
    {{"portable", kNeedsNothing}, Sha0BlocksPortable},
#ifdef CF_SHA0_SHANI
    {{"sha-ni", kNeedsSha | kNeedsSsse3 | kNeedsSse41}, Sha0BlocksShaNi},
#endif
};

constexpr auto kInfos = VariantInfos(kRows);
constinit VariantFamily g_family{"digest core", kInfos.data(), kInfos.size()};

}  // namespace

VariantFamily& DigestCores() noexcept {
  return g_family;
}

Sha0BlockFn DigestCoreAt(std::size_t i) noexcept {
  return kRows[i < std::size(kRows) ? i : 0].impl;
}

}  // namespace cf
