#include "output/names.h"

namespace cli {

namespace {

bool IsControl(unsigned char c) {
  return c < 0x20 || c == 0x7F;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

EscapedName EscapeName(const std::string& name) {
  static const char kDigits[] = "0123456789ABCDEF";
  EscapedName out{{}, false};
  out.text.reserve(name.size());
  for (const char ch : name) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '\\') {
      out.text += "\\\\";
    } else if (c == '\n') {
      out.text += "\\n";
    } else if (c == '\r') {
      out.text += "\\r";
    } else if (IsControl(c)) {
      out.text += "\\x";
      out.text += kDigits[c >> 4];
      out.text += kDigits[c & 15];
    } else {
      out.text += ch;
      continue;
    }
    out.escaped = true;
  }
  return out;
}

bool UnescapeName(const std::string& text, std::string* name) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      out += text[i];
      continue;
    }
    if (++i == text.size()) return false;
    switch (text[i]) {
      case '\\':
        out += '\\';
        break;
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      case 'x': {
        if (i + 2 >= text.size()) return false;
        const int hi = HexValue(text[i + 1]);
        const int lo = HexValue(text[i + 2]);
        if (hi < 0 || lo < 0) return false;
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
        break;
      }
      default:
        return false;
    }
  }
  *name = std::move(out);
  return true;
}

std::string QuoteName(const std::string& name) {
  const EscapedName e = EscapeName(name);
  const bool plain = !name.empty() && !e.escaped && name.find_first_of(" '\"") == std::string::npos;
  if (plain) return name;
  std::string out = "'";
  for (const char c : e.text) {
    if (c == '\'')
      out += "\\'";
    else
      out += c;
  }
  out += "'";
  return out;
}

}  // namespace cli
