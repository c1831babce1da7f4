// Every variant family of the library (platform/variants.h), in one list, for
// the tools' version output and the tests. It lives with the exports because
// it is the one layer that sees every family; a new family is added here.
#pragma once

#include <cstddef>

#include "platform/variants.h"

namespace cf {

// *count receives the number of families.
VariantFamily* const* VariantFamilies(std::size_t* count) noexcept;

}  // namespace cf
