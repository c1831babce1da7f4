#include "exports/variant_families.h"

#include <iterator>

#include "digest/sha0_block.h"
#include "keys/cipher_stream.h"
#include "mp/mont_kernel.h"

namespace cf {

VariantFamily* const* VariantFamilies(std::size_t* count) noexcept {
  static VariantFamily* const kFamilies[] = {&DigestCores(), &MpKernelFamily(),
                                             &CipherKeystreamFamily()};
  *count = std::size(kFamilies);
  return kFamilies;
}

}  // namespace cf
