#include "files/exclude.h"

#include <cstddef>

namespace cli {
namespace {

// The set at pattern[p] (just after "["): whether c is in it, and where the
// pattern goes on (*next). A "[" without its "]" is an ordinary character:
// *next is 0 then.
bool InSet(const std::string& pattern, std::size_t p, char c, std::size_t* next) {
  *next = 0;
  bool negate = false;
  if (p < pattern.size() && (pattern[p] == '!' || pattern[p] == '^')) {
    negate = true;
    ++p;
  }
  bool found = false;
  bool first = true;
  while (p < pattern.size() && (first || pattern[p] != ']')) {
    first = false;
    char lo = pattern[p];
    if (lo == '\\' && p + 1 < pattern.size()) lo = pattern[++p];
    char hi = lo;
    if (p + 2 < pattern.size() && pattern[p + 1] == '-' && pattern[p + 2] != ']') {
      hi = pattern[p + 2];
      if (hi == '\\' && p + 3 < pattern.size()) hi = pattern[++p + 2];
      p += 2;
    }
    const auto u = static_cast<unsigned char>(c);
    if (u >= static_cast<unsigned char>(lo) && u <= static_cast<unsigned char>(hi)) found = true;
    ++p;
  }
  if (p >= pattern.size()) return false;  // no closing "]"
  *next = p + 1;
  return c != '/' && found != negate;
}

bool Match(const std::string& pattern, std::size_t p, const std::string& text, std::size_t t) {
  while (p < pattern.size()) {
    const char pc = pattern[p];
    if (pc == '*') {
      const bool any = p + 1 < pattern.size() && pattern[p + 1] == '*';
      std::size_t rest = p + (any ? 2 : 1);
      while (rest < pattern.size() && pattern[rest] == '*') ++rest;  // "***" is "**"
      for (std::size_t k = t;; ++k) {
        if (Match(pattern, rest, text, k)) return true;
        if (k >= text.size() || (!any && text[k] == '/')) return false;
      }
    }
    if (t >= text.size()) return false;
    if (pc == '?') {
      if (text[t] == '/') return false;
      ++p;
    } else if (pc == '[') {
      std::size_t next = 0;
      const bool in = InSet(pattern, p + 1, text[t], &next);
      if (next == 0) {
        if (text[t] != '[') return false;
        ++p;
      } else {
        if (!in) return false;
        p = next;
      }
    } else {
      char want = pc;
      if (pc == '\\' && p + 1 < pattern.size()) want = pattern[++p];
      if (text[t] != want) return false;
      ++p;
    }
    ++t;
  }
  return t == text.size();
}

// One pattern against a path that is a folder's (folder) or the file's.
bool MatchesPath(std::string pattern, const std::string& path, bool folder) {
  if (pattern.size() > 1 && pattern.back() == '/') {
    if (!folder) return false;
    pattern.pop_back();
  }
  if (pattern.find('/') != std::string::npos) {
    if (pattern[0] == '/') pattern.erase(0, 1);
    return GlobMatch(pattern, path);
  }
  const std::size_t slash = path.rfind('/');
  return GlobMatch(pattern, slash == std::string::npos ? path : path.substr(slash + 1));
}

}  // namespace

bool GlobMatch(const std::string& pattern, const std::string& text) {
  return Match(pattern, 0, text, 0);
}

bool Excluded(const std::vector<std::string>& patterns, const std::string& relative) {
  for (const std::string& pattern : patterns) {
    if (pattern.empty()) continue;
    // Each folder on the way down, then the file itself.
    for (std::size_t slash = relative.find('/'); slash != std::string::npos;
         slash = relative.find('/', slash + 1)) {
      if (MatchesPath(pattern, relative.substr(0, slash), true)) return true;
    }
    if (MatchesPath(pattern, relative, false)) return true;
  }
  return false;
}

}  // namespace cli
