#include "version.h"

#include <cstddef>

#include "exports/variant_families.h"

#ifndef CFCRYPT_VERSION
#define CFCRYPT_VERSION "unknown"
#endif

namespace cli {

std::string VersionText() {
  std::string text = std::string("cfcrypt ") + CFCRYPT_VERSION + "\n";
  // One line per family with the variant this process picked.
  std::size_t count = 0;
  cf::VariantFamily* const* families = cf::VariantFamilies(&count);
  for (std::size_t i = 0; i < count; ++i) {
    text += std::string(families[i]->name) + ": " + cf::VariantInUseName(*families[i]) + "\n";
  }
  return text;
}

}  // namespace cli
