#include "platform/variants.h"

#include "platform/cpu.h"

namespace cf {

bool VariantAvailable(const VariantFamily& family, std::size_t i) noexcept {
  return i < family.count && CpuHas(family.variants[i].needs);
}

std::size_t VariantPicked(const VariantFamily& family) noexcept {
  if (PortableForced()) return 0;
  std::size_t i = family.count - 1;
  while (i > 0 && !VariantAvailable(family, i)) --i;
  return i;
}

const char* VariantInUseName(VariantFamily& family) noexcept {
  return family.variants[VariantInUse(family)].name;
}

bool UseVariant(VariantFamily& family, std::size_t i) noexcept {
  if (!VariantAvailable(family, i)) return false;
  family.in_use.store(static_cast<int>(i), std::memory_order_relaxed);
  return true;
}

void RestoreVariant(VariantFamily& family) noexcept {
  family.in_use.store(static_cast<int>(VariantPicked(family)), std::memory_order_relaxed);
}

}  // namespace cf
