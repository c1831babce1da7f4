// Digest lists: the lines cfcrypt digest writes and cfcrypt digest --check
// reads, in the layout of sha1sum.
//
//   DIGEST  NAME     (two spaces; "DIGEST *NAME" is read too)
//   \DIGEST  NAME    NAME escaped (output/names.h), for a name holding a backslash,
//                    a line break or another control character
//   CF_HB (NAME) = DIGEST     the BSD layout (digest --tag), escaped the
//   \CF_HB (NAME) = DIGEST    same way
// DIGEST is 64 hexadecimal digits in either case. A line ends at a line
// feed; one carriage return before it is dropped. A name that holds a NUL
// byte, as it is or escaped (\x00), makes the line improperly formatted: no
// file has such a name, and the system would read it only up to the NUL.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

namespace cli {

// The longest name a listed file can have, in bytes: PATH_MAX less its NUL
// on POSIX; on Windows 32,767 UTF-16 units of up to 3 bytes each.
#if defined(_WIN32)
inline constexpr std::size_t kMaxListedName = 3 * 32767;
inline constexpr std::size_t kMaxEscapedName = kMaxListedName;  // no control characters
#else
inline constexpr std::size_t kMaxListedName = 4095;
inline constexpr std::size_t kMaxEscapedName = 4 * kMaxListedName;  // each byte as \xHH
#endif
// The longest line a list can hold: the BSD layout, escaped,
// "\CF_HB (NAME) = DIGEST", is the longer layout. A longer line is
// improperly formatted, and the reader passes over it in bounded memory to
// the next line end.
inline constexpr std::size_t kMaxListLine = 1 + 7 + kMaxEscapedName + 4 + 64;

struct DigestLine {
  std::string digest;  // 64 upper-case digits
  std::string name;    // unescaped
};

enum class ListLine { kBlank, kDigest, kMalformed };

// Parses one line, without its line end.
ListLine ParseDigestLine(const std::string& line, DigestLine* out);

// The tag word of the BSD layout: the digest is CF_HB's text.
inline constexpr const char* kDigestTag = "CF_HB";

// The line digest writes for a file: in sha1sum's layout, or with tagged in
// the BSD one. With escape false the name goes as it is (for lines that end
// in a NUL byte, as sha1sum -z writes them).
std::string FormatDigestLine(const std::string& digest, const std::string& name,
                             bool tagged = false, bool escape = true);

// Reads the next line of file into *line (without "\n" or "\r\n"), keeping
// at most kMaxListLine bytes; *too_long is set when the line was longer.
// False at the end of the file.
bool ReadListLine(std::FILE* file, std::string* line, bool* too_long);

}  // namespace cli
