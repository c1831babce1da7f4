#include "formats/digest_list.h"

#include <string>

#include "output/names.h"

namespace cli {
namespace {

bool IsHex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

void UpperCase(std::string* digest) {
  for (char& c : *digest) {
    if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
  }
}

// A name a file can have: not empty, and without a NUL byte (raw, or
// escaped as \x00), where the system would end it and check another file.
bool UsableName(const std::string& name) {
  return !name.empty() && name.find('\0') == std::string::npos;
}

// "TAG (NAME) = DIGEST", after the backslash of an escaped line. The name
// ends at the last ") = ", so a name may hold one.
ListLine ParseTaggedLine(const std::string& rest, bool escaped, DigestLine* out) {
  const std::string tag = std::string(kDigestTag) + " (";
  constexpr std::size_t kTail = 4 + 64;  // ") = " and the digits
  if (rest.size() < tag.size() + 1 + kTail) return ListLine::kMalformed;
  const std::size_t close = rest.size() - kTail;
  if (rest.compare(close, 4, ") = ") != 0) return ListLine::kMalformed;
  for (std::size_t i = close + 4; i < rest.size(); ++i) {
    if (!IsHex(rest[i])) return ListLine::kMalformed;
  }
  std::string name = rest.substr(tag.size(), close - tag.size());
  if (escaped && !UnescapeName(rest.substr(tag.size(), close - tag.size()), &name)) {
    return ListLine::kMalformed;
  }
  if (!UsableName(name)) return ListLine::kMalformed;
  out->digest = rest.substr(close + 4);
  UpperCase(&out->digest);
  out->name = std::move(name);
  return ListLine::kDigest;
}

}  // namespace

ListLine ParseDigestLine(const std::string& line, DigestLine* out) {
  if (line.find_first_not_of(" \t") == std::string::npos) return ListLine::kBlank;
  const bool escaped = line[0] == '\\';
  const std::size_t at = escaped ? 1 : 0;
  if (line.compare(at, std::char_traits<char>::length(kDigestTag) + 2,
                   std::string(kDigestTag) + " (") == 0) {
    return ParseTaggedLine(line.substr(at), escaped, out);
  }
  if (line.size() < at + 67) return ListLine::kMalformed;
  for (std::size_t i = 0; i < 64; ++i) {
    if (!IsHex(line[at + i])) return ListLine::kMalformed;
  }
  if (line[at + 64] != ' ' || (line[at + 65] != ' ' && line[at + 65] != '*')) {
    return ListLine::kMalformed;
  }
  std::string name = line.substr(at + 66);
  if (escaped && !UnescapeName(line.substr(at + 66), &name)) return ListLine::kMalformed;
  if (!UsableName(name)) return ListLine::kMalformed;
  out->digest = line.substr(at, 64);
  UpperCase(&out->digest);
  out->name = std::move(name);
  return ListLine::kDigest;
}

std::string FormatDigestLine(const std::string& digest, const std::string& name, bool tagged,
                             bool escape) {
  const EscapedName e = escape ? EscapeName(name) : EscapedName{name, false};
  const std::string mark = e.escaped ? "\\" : "";
  if (tagged) return mark + kDigestTag + " (" + e.text + ") = " + digest;
  return mark + digest + "  " + e.text;
}

bool ReadListLine(std::FILE* file, std::string* line, bool* too_long) {
  line->clear();
  *too_long = false;
  int c = std::getc(file);
  if (c == EOF) return false;
  while (c != EOF && c != '\n') {
    if (line->size() < kMaxListLine) {
      line->push_back(static_cast<char>(c));
    } else {
      *too_long = true;
    }
    c = std::getc(file);
  }
  if (!*too_long && !line->empty() && line->back() == '\r') line->pop_back();
  return true;
}

}  // namespace cli
