#include "digest_list.h"

#include "names.h"

namespace cli {
namespace {

bool IsHex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

}  // namespace

ListLine ParseDigestLine(const std::string& line, DigestLine* out) {
  if (line.find_first_not_of(" \t") == std::string::npos) return ListLine::kBlank;
  const bool escaped = line[0] == '\\';
  const std::size_t at = escaped ? 1 : 0;
  if (line.size() < at + 67) return ListLine::kMalformed;
  for (std::size_t i = 0; i < 64; ++i) {
    if (!IsHex(line[at + i])) return ListLine::kMalformed;
  }
  if (line[at + 64] != ' ' || (line[at + 65] != ' ' && line[at + 65] != '*')) {
    return ListLine::kMalformed;
  }
  std::string name = line.substr(at + 66);
  if (escaped && !UnescapeName(line.substr(at + 66), &name)) return ListLine::kMalformed;
  if (name.empty()) return ListLine::kMalformed;
  out->digest = line.substr(at, 64);
  for (char& c : out->digest) {
    if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
  }
  out->name = std::move(name);
  return ListLine::kDigest;
}

std::string FormatDigestLine(const std::string& digest, const std::string& name) {
  const EscapedName e = EscapeName(name);
  return (e.escaped ? "\\" : "") + digest + "  " + e.text;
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
