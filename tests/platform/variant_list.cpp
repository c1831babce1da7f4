// Lists every variant this build compiles in, whatever the processor, one a
// line: "family: variant", a tab, then the processor flags it needs as
// /proc/cpuinfo spells them (nothing for a variant that needs none).
// scripts/test compares the list with the host's flags and with the
// variants the test programs recorded.
#include <cstddef>
#include <cstdio>

#include "exports/variant_families.h"
#include "platform/cpu.h"

int main() {
  std::size_t count = 0;
  cf::VariantFamily* const* families = cf::VariantFamilies(&count);
  for (std::size_t f = 0; f < count; ++f) {
    for (std::size_t i = 0; i < families[f]->count; ++i) {
      const cf::VariantInfo& v = families[f]->variants[i];
      std::printf("%s: %s\t", families[f]->name, v.name);
      const char* sep = "";
      for (unsigned bit = 0; bit < cf::kCpuNeedCount; ++bit) {
        if ((v.needs >> bit & 1u) != 0) {
          std::printf("%s%s", sep, cf::CpuNeedName(bit));
          sep = " ";
        }
      }
      std::printf("\n");
    }
  }
  return 0;
}
