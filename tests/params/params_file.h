// Reader of `name = value` files (the public parameters file and the
// development key files) for the parameter tests. It is written apart from
// the build's generator, so the compiled constants are checked against an
// independent reading of the same file.
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace cftest {

struct NameValueFile {
  std::string path;
  std::map<std::string, std::string> values;

  bool Has(const std::string& name) const { return values.count(name) != 0; }
  const std::string& Get(const std::string& name) const {
    auto it = values.find(name);
    if (it == values.end()) throw std::runtime_error(path + ": no '" + name + "'");
    return it->second;
  }
};

// Reads `path`: `#` starts a comment, blank lines are skipped, every other
// line is `name = value` (spaces around both trimmed). Throws on a malformed
// line, a repeated name or an unreadable file.
inline NameValueFile ReadNameValueFile(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) throw std::runtime_error("cannot open " + path);
  std::string text;
  char buf[4096];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) text.append(buf, n);
  std::fclose(f);

  NameValueFile out;
  out.path = path;
  auto trim = [](std::string s) {
    const char* ws = " \t\r";
    s.erase(0, s.find_first_not_of(ws) == std::string::npos ? s.size() : s.find_first_not_of(ws));
    s.erase(s.find_last_not_of(ws) + 1);
    return s;
  };
  std::size_t start = 0;
  for (int line_no = 1; start <= text.size(); ++line_no) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    line = trim(line.substr(0, line.find('#')));
    if (line.empty()) continue;
    const std::size_t eq = line.find('=');
    const std::string where = path + ":" + std::to_string(line_no) + ": ";
    if (eq == std::string::npos) throw std::runtime_error(where + "no '='");
    const std::string name = trim(line.substr(0, eq));
    if (name.empty()) throw std::runtime_error(where + "no name");
    if (!out.values.emplace(name, trim(line.substr(eq + 1))).second) {
      throw std::runtime_error(where + "'" + name + "' repeated");
    }
  }
  return out;
}

inline unsigned HexDigit(char c) {
  if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<unsigned>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<unsigned>(c - 'A' + 10);
  throw std::invalid_argument(std::string("bad hex digit '") + c + "'");
}

// n limbs, least significant first, of a hex integer written most significant
// digit first. Throws if the value needs more than n limbs.
inline std::vector<std::uint16_t> HexIntToLimbs(const std::string& hex, std::size_t n) {
  if (hex.empty()) throw std::invalid_argument("empty number");
  std::vector<std::uint16_t> out(n, 0);
  std::size_t digit = 0;  // counted from the least significant end
  for (auto it = hex.rbegin(); it != hex.rend(); ++it, ++digit) {
    const unsigned v = HexDigit(*it);
    if (digit / 4 >= n) {
      if (v != 0) throw std::invalid_argument("number too wide: " + hex);
      continue;
    }
    out[digit / 4] = static_cast<std::uint16_t>(out[digit / 4] | (v << (4 * (digit % 4))));
  }
  return out;
}

// Bytes of a hex string in memory order; an odd digit count throws.
inline std::vector<std::uint8_t> HexToBytes(const std::string& hex) {
  if (hex.size() % 2 != 0) throw std::invalid_argument("odd number of hex digits");
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    out.push_back(static_cast<std::uint8_t>(HexDigit(hex[i]) * 16 + HexDigit(hex[i + 1])));
  }
  return out;
}

inline std::string FixedBaseName(int j, int i) {
  // Built by appending: GCC 12's -Wrestrict misfires on "literal" + string.
  std::string name = "fixed_base_";
  name += std::to_string(j);
  name += '_';
  name += std::to_string(i);
  return name;
}

// The names of the public parameters file, fixed-base entries included.
inline std::vector<std::string> PublicParameterNames() {
  std::vector<std::string> names = {"group_p",      "group_q",      "group_g",    "seal_modulus",
                                    "group_p_mont", "group_q_mont", "seal_mont",  "scramble_byte",
                                    "check_byte",   "nonce_seed",   "builtin_key"};
  for (int j = 0; j < 6; ++j) {
    for (int i = 0; i < 8; ++i) names.push_back(FixedBaseName(j, i));
  }
  return names;
}

}  // namespace cftest
