// Build-time settings of the module. DefaultText is the only one: the text
// that CF_PTOP1 digests and CF_PTOP signs when the caller passes none. A build
// may set another with -DCF_DEFAULT_TEXT="...".
#pragma once

#include <cstdint>
#include <cstring>

namespace cf {

#ifdef CF_DEFAULT_TEXT
inline constexpr char DefaultText[] = CF_DEFAULT_TEXT;
#else
inline constexpr char DefaultText[] = "]~-~[";
#endif

// The text that CF_PTOP1 and CF_PTOP work on: DefaultText for null or empty,
// else the caller's text where it lies and whole, never a cut-down copy.
// Null for a text of 2^31 bytes or more, whose length no signed 32-bit count
// holds; *length receives the length otherwise.
inline const char* TextOrDefault(const char* text, std::int32_t* length) noexcept {
  const char* chosen = (text == nullptr || text[0] == '\0') ? DefaultText : text;
  const std::size_t n = std::strlen(chosen);
  if (n > 0x7FFFFFFFu) return nullptr;
  *length = static_cast<std::int32_t>(n);
  return chosen;
}

}  // namespace cf
