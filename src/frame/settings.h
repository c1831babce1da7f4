// Build-time settings of the module. DefaultText is the only one: the text
// that CF_PTOP1 digests and CF_PTOP signs when the caller passes none. A build
// may set another with -DCF_DEFAULT_TEXT="...".
#pragma once

namespace cf {

#ifdef CF_DEFAULT_TEXT
inline constexpr char DefaultText[] = CF_DEFAULT_TEXT;
#else
inline constexpr char DefaultText[] = "]~-~[";
#endif

}  // namespace cf
