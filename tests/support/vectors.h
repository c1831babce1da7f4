// Test vectors kept as data in tests/vectors/.
//
// A vector file is plain text. Lines starting with '#' are comments; a record
// is a run of "key = value" lines, and records are separated by blank lines.
// A value is hex by default (spaces allowed inside), or a quoted text with
// the escapes \\ \" \n \r \t \0 and \xHH. The same files are read by the
// native suite, by the Windows suite under Wine and by the command-line table
// (tests/support/vectors.py), so a value is pinned once for every target.
#pragma once

#include <cstdint>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/hex.h"

#ifndef CF_VECTOR_DIR
#error "CF_VECTOR_DIR names the tests/vectors folder"
#endif

namespace cftest {

class VectorRecord {
 public:
  VectorRecord(std::string where, std::map<std::string, std::string> fields)
      : where_(std::move(where)), fields_(std::move(fields)) {}

  // "file:line" of the record's first line, for failure messages.
  const std::string& where() const { return where_; }
  bool Has(const std::string& key) const { return fields_.count(key) != 0; }

  // The value as bytes: hex, or the bytes of a quoted text.
  std::vector<std::uint8_t> Bytes(const std::string& key) const {
    const std::string& v = Raw(key);
    if (!v.empty() && v.front() == '"') {
      const std::string t = Unquote(v);
      return {t.begin(), t.end()};
    }
    return FromHex(v);
  }
  // The value as text: a quoted text unescaped, anything else as written.
  std::string Text(const std::string& key) const {
    const std::string& v = Raw(key);
    return !v.empty() && v.front() == '"' ? Unquote(v) : v;
  }
  // A decimal (or 0x-prefixed hex) integer.
  long long Int(const std::string& key) const { return std::stoll(Raw(key), nullptr, 0); }

 private:
  const std::string& Raw(const std::string& key) const {
    const auto it = fields_.find(key);
    if (it == fields_.end()) throw std::runtime_error(where_ + ": no field " + key);
    return it->second;
  }
  std::string Unquote(const std::string& v) const {
    if (v.size() < 2 || v.back() != '"') throw std::runtime_error(where_ + ": unclosed text");
    std::string out;
    for (std::size_t i = 1; i + 1 < v.size(); ++i) {
      char c = v[i];
      if (c != '\\') {
        out += c;
        continue;
      }
      if (++i >= v.size() - 1) throw std::runtime_error(where_ + ": escape at end of text");
      switch (c = v[i]) {
        case 'n':
          out += '\n';
          break;
        case 'r':
          out += '\r';
          break;
        case 't':
          out += '\t';
          break;
        case '0':
          out += '\0';
          break;
        case 'x':
          if (i + 2 >= v.size() - 1) throw std::runtime_error(where_ + ": short \\x escape");
          out += static_cast<char>(FromHex(v.substr(i + 1, 2))[0]);
          i += 2;
          break;
        case '\\':
        case '"':
          out += c;
          break;
        default:
          throw std::runtime_error(where_ + ": unknown escape");
      }
    }
    return out;
  }

  std::string where_;
  std::map<std::string, std::string> fields_;
};

// Every record of tests/vectors/<name>, in file order. Throws on a file that
// cannot be read or a line that is not "key = value", so a damaged vector
// file fails its test instead of passing with no cases.
inline std::vector<VectorRecord> LoadVectors(const std::string& name) {
  const std::string path = std::string(CF_VECTOR_DIR) + "/" + name;
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::vector<VectorRecord> records;
  std::map<std::string, std::string> fields;
  std::string where;
  std::string line;
  int number = 0;
  auto flush = [&] {
    if (!fields.empty()) records.emplace_back(where, std::move(fields));
    fields.clear();
  };
  while (std::getline(in, line)) {
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) {
      flush();
      continue;
    }
    if (line.front() == '#') continue;
    const auto eq = line.find(" = ");
    if (eq == std::string::npos || eq == 0)
      throw std::runtime_error(path + ":" + std::to_string(number) + ": not key = value");
    if (fields.empty()) where = name + ":" + std::to_string(number);
    const std::string key = line.substr(0, eq);
    if (!fields.emplace(key, line.substr(eq + 3)).second)
      throw std::runtime_error(path + ":" + std::to_string(number) + ": repeated " + key);
  }
  flush();
  if (records.empty()) throw std::runtime_error(path + ": no records");
  return records;
}

// Field `want` (as Text()) of the first record of tests/vectors/<name> whose
// `key` reads `value`; throws when there is none.
inline std::string VectorText(const std::string& name, const std::string& key,
                              const std::string& value, const std::string& want) {
  for (const auto& r : LoadVectors(name)) {
    if (r.Has(key) && r.Text(key) == value) return r.Text(want);
  }
  throw std::runtime_error(name + ": no record with " + key + " = " + value);
}

}  // namespace cftest
