// The digest text of the exports: the 32 bytes of a context's digest slot as
// 64 upper-case hexadecimal digits and a NUL (65 bytes at out). Pieces of two
// digits are appended one at a time, each followed by the NUL, so a fault
// while rendering leaves the pieces appended so far as a valid string.
#pragma once

#include "digest/digest.h"

namespace cf {

inline constexpr std::size_t kDigestTextSize = 65;

void DigestRenderText(const DigestContext& ctx, char* out) noexcept;

}  // namespace cf
