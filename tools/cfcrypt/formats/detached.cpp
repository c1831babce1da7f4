#include "formats/detached.h"

namespace cli {
namespace {

int HexDigit(std::uint8_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool EndsLikeSignature(const std::string& s) {
  return s.size() == kDetachedSize && static_cast<std::uint8_t>(s[58]) == 0xAD &&
         static_cast<std::uint8_t>(s[59]) == 0xAD;
}

}  // namespace

bool ParseDetachedSignature(const std::vector<std::uint8_t>& bytes, std::string* detached,
                            std::string* why) {
  detached->clear();
  if (bytes.size() == kDetachedSize && bytes[58] == 0xAD && bytes[59] == 0xAD) {
    detached->assign(bytes.begin(), bytes.end());
    return true;
  }
  std::size_t n = bytes.size();
  if (n >= 1 && bytes[n - 1] == '\n') --n;
  if (n >= 1 && bytes[n - 1] == '\r') --n;
  bool all_hex = n == 2 * kDetachedSize;
  for (std::size_t i = 0; all_hex && i < n; ++i) all_hex = HexDigit(bytes[i]) >= 0;
  std::string out;
  if (all_hex) {
    for (std::size_t i = 0; i < n; i += 2)
      out += static_cast<char>(HexDigit(bytes[i]) * 16 + HexDigit(bytes[i + 1]));
  } else {
    for (std::size_t i = 0; i < n; ++i) {
      const std::uint8_t c = bytes[i];
      if (c < 0x20 || c > 0x7E) {
        *why =
            "not a signature text as cfcrypt sign prints it (a byte outside printable "
            "ASCII in a text that is not the 60 raw bytes)";
        return false;
      }
      if (c != '\\') {
        out += static_cast<char>(c);
        continue;
      }
      if (i + 3 >= n || bytes[i + 1] != 'x' || HexDigit(bytes[i + 2]) < 0 ||
          HexDigit(bytes[i + 3]) < 0) {
        *why =
            "not a signature text as cfcrypt sign prints it (a backslash not followed by "
            "xHH)";
        return false;
      }
      out += static_cast<char>(HexDigit(bytes[i + 2]) * 16 + HexDigit(bytes[i + 3]));
      i += 3;
    }
  }
  if (!EndsLikeSignature(out)) {
    *why = "not a signature text: " + std::to_string(out.size()) +
           " bytes; a detached signature has 60, ending AD AD";
    return false;
  }
  *detached = std::move(out);
  return true;
}

}  // namespace cli
