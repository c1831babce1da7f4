#include "secret_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core.h"

namespace issuer {
namespace {

std::string Trim(const std::string& s) {
  std::size_t b = 0;
  std::size_t e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r')) --e;
  return s.substr(b, e - b);
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool Lookup(const std::map<std::string, std::string>& entries, const char* name, std::string* value,
            std::string* error) {
  const auto it = entries.find(name);
  if (it == entries.end()) {
    *error = std::string("no ") + name + " line";
    return false;
  }
  *value = it->second;
  return true;
}

}  // namespace

bool ParseKeyValueText(const std::string& text, std::map<std::string, std::string>* out,
                       std::string* error) {
  out->clear();
  std::size_t pos = 0;
  int line_no = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    const std::string line = Trim(text.substr(pos, end - pos));
    pos = end + 1;
    ++line_no;
    if (line.empty() || line[0] == '#') continue;
    const std::size_t eq = line.find('=');
    const std::string where = "line " + std::to_string(line_no) + ": ";
    if (eq == std::string::npos) {
      *error = where + "not a `name = value` line";
      return false;
    }
    const std::string name = Trim(line.substr(0, eq));
    if (name.empty()) {
      *error = where + "empty name";
      return false;
    }
    if (out->count(name) != 0) {
      *error = where + "repeated name " + name;
      return false;
    }
    (*out)[name] = Trim(line.substr(eq + 1));
  }
  return true;
}

bool ReadKeyValueFile(const std::string& path, std::map<std::string, std::string>* out,
                      std::string* error) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) {
    *error = std::string("cannot be opened (") + std::strerror(errno) + ")";
    return false;
  }
  std::string text;
  char piece[4096];
  std::size_t got;
  while ((got = std::fread(piece, 1, sizeof piece, f)) != 0) text.append(piece, got);
  const bool failed = std::ferror(f) != 0;
  std::fclose(f);
  if (failed) {
    *error = "cannot be read";
    return false;
  }
  return ParseKeyValueText(text, out, error);
}

bool ParseHexNumber(const std::string& hex, std::uint8_t* out, std::size_t size) {
  if (hex.empty()) return false;
  std::memset(out, 0, size);
  // Least significant digit last: walk from the end, two digits per byte.
  std::size_t nibble = 0;
  for (std::size_t i = hex.size(); i-- > 0; ++nibble) {
    const int v = HexDigit(hex[i]);
    if (v < 0) return false;
    const std::size_t at = nibble / 2;
    if (at >= size) {
      if (v != 0) return false;  // a leading zero beyond the width is fine
      continue;
    }
    out[at] = static_cast<std::uint8_t>(out[at] | (nibble % 2 == 0 ? v : v << 4));
  }
  return true;
}

bool ParseHexBytes(const std::string& hex, std::uint8_t* out, std::size_t size) {
  if (hex.size() != 2 * size) return false;
  for (std::size_t i = 0; i < size; ++i) {
    const int hi = HexDigit(hex[2 * i]);
    const int lo = HexDigit(hex[2 * i + 1]);
    if (hi < 0 || lo < 0) return false;
    out[i] = static_cast<std::uint8_t>(hi * 16 + lo);
  }
  return true;
}

bool ParseSealSecret(const std::map<std::string, std::string>& entries, SealSecret* out,
                     std::string* error) {
  std::string p;
  std::string q;
  if (!Lookup(entries, "seal_p", &p, error) || !Lookup(entries, "seal_q", &q, error)) return false;
  if (!ParseHexNumber(p, out->p, sizeof out->p)) {
    *error = "seal_p is not a hexadecimal number of at most 80 bits";
    return false;
  }
  if (!ParseHexNumber(q, out->q, sizeof out->q)) {
    *error = "seal_q is not a hexadecimal number of at most 80 bits";
    return false;
  }
  return true;
}

bool ParsePrivateKeyFile(const std::map<std::string, std::string>& entries, PrivateKeyFile* out,
                         std::string* error) {
  std::string x;
  if (!Lookup(entries, "private_value", &x, error) ||
      !Lookup(entries, "holder_name", &out->holder_name, error))
    return false;
  const bool ok = ParseHexBytes(x, out->private_value, sizeof out->private_value);
  cf::SecureWipe(x.data(), x.size());
  if (!ok) {
    *error = "private_value is not 36 hexadecimal digits";
    return false;
  }
  return true;
}

}  // namespace issuer
