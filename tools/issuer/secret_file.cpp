#include "secret_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include "common/file_errors.h"
#include "common/file_io.h"
#include "core.h"

namespace issuer {
namespace {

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
  // Positions only: the one copy of each value is made into the map, so no
  // temporary string holds a secret value that WipeEntries cannot reach.
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
  std::size_t pos = 0;
  int line_no = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::size_t b = pos;
    std::size_t e = end;
    pos = end + 1;
    ++line_no;
    while (b < e && blank(text[b])) ++b;
    while (e > b && blank(text[e - 1])) --e;
    if (b == e || text[b] == '#') continue;
    const std::size_t eq = text.find('=', b);
    const std::string where = "line " + std::to_string(line_no) + ": ";
    if (eq == std::string::npos || eq >= e) {
      *error = where + "not a `name = value` line";
      return false;
    }
    std::size_t name_end = eq;
    while (name_end > b && blank(text[name_end - 1])) --name_end;
    if (name_end == b) {
      *error = where + "empty name";
      return false;
    }
    std::string name(text, b, name_end - b);
    if (out->count(name) != 0) {
      *error = where + "repeated name " + name;
      return false;
    }
    std::size_t value_at = eq + 1;
    while (value_at < e && blank(text[value_at])) ++value_at;
    (*out)[name].assign(text, value_at, e - value_at);
  }
  return true;
}

bool ReadKeyValueFile(const std::string& path, std::map<std::string, std::string>* out,
                      std::string* error) {
  out->clear();
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) {
    *error = "is a folder";
    return false;
  }
  // Opened without waiting on it: a FIFO or a device is refused, not read.
  common::OpenedFile source;
  const int e = common::OpenForReading(nullptr, path, common::OpenOptions{}, &source);
  if (e != 0) {
    *error = "cannot be opened: " + common::FileErrorWords(e);
    return false;
  }
  if (source.info.kind != common::FileKind::kRegular) {
    *error = source.info.kind == common::FileKind::kFolder ? common::kFolderWords
                                                           : common::kNotRegularWords;
    return false;
  }
  if (source.info.size > kMaxKeyValueFile) {
    common::CloseFile(&source);
    *error = "is larger than " + std::to_string(kMaxKeyValueFile) + " bytes";
    return false;
  }
  // Reserved whole, so that no unwiped copy is left behind.
  std::string text;
  text.reserve(kMaxKeyValueFile);
  text.resize(static_cast<std::size_t>(source.info.size));
  bool shrank = false;
  const int r = common::ReadAt(source, 0, text.data(), text.size(), &shrank);
  common::CloseFile(&source);
  const bool read = r == 0;
  const std::string read_words =
      shrank ? std::string(common::kShrankWords) : "cannot be read: " + common::FileErrorWords(r);
  bool ok = false;
  if (!read) {
    *error = read_words;
  } else {
    ok = ParseKeyValueText(text, out, error);
  }
  cf::SecureWipe(text.data(), text.size());
  if (!ok) WipeEntries(out);
  return ok;
}

void WipeEntries(std::map<std::string, std::string>* entries) {
  for (auto& entry : *entries) cf::SecureWipe(entry.second.data(), entry.second.size());
  entries->clear();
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
  bool ok = Lookup(entries, "seal_p", &p, error) && Lookup(entries, "seal_q", &q, error);
  if (ok && !ParseHexNumber(p, out->p, sizeof out->p)) {
    *error = "seal_p is not a hexadecimal number of at most 80 bits";
    ok = false;
  }
  if (ok && !ParseHexNumber(q, out->q, sizeof out->q)) {
    *error = "seal_q is not a hexadecimal number of at most 80 bits";
    ok = false;
  }
  // The copies are the factors in text.
  cf::SecureWipe(p.data(), p.size());
  cf::SecureWipe(q.data(), q.size());
  return ok;
}

bool ParsePrivateKeyFile(const std::map<std::string, std::string>& entries, PrivateKeyFile* out,
                         std::string* error) {
  std::string x;
  bool ok = Lookup(entries, "private_value", &x, error) &&
            Lookup(entries, "holder_name", &out->holder_name, error);
  if (ok && !ParseHexBytes(x, out->private_value, sizeof out->private_value)) {
    *error = "private_value is not 36 hexadecimal digits";
    ok = false;
  }
  if (!ok) cf::SecureWipe(out->private_value, sizeof out->private_value);
  cf::SecureWipe(x.data(), x.size());
  return ok;
}

}  // namespace issuer
