// Detached signature texts as cfcrypt sign prints them, read back for
// cfcrypt verify --text.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace cli {

inline constexpr std::size_t kDetachedSize = 60;  // key id, 36 characters, AD AD

// Reads a detached signature text from the bytes of a file in any of the
// forms sign prints:
//   raw      exactly the 60 bytes, ending AD AD
//   hex      120 hexadecimal digits (either case)
//   escaped  printable ASCII with \xHH for other bytes and the backslash
// The hex and escaped forms may end with one line break ("\n" or "\r\n").
// True with the 60 bytes in *detached; false with *why in words.
bool ParseDetachedSignature(const std::vector<std::uint8_t>& bytes, std::string* detached,
                            std::string* why);

}  // namespace cli
