#include "files/exclude.h"

#include <algorithm>
#include <cstddef>
#include <vector>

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

// A pattern as a row of steps: each matches one character, or (a star) any
// run of them.
enum class StepKind { kChar, kAny, kSet, kStar, kStarStar };
struct Step {
  StepKind kind;
  char c;           // kChar
  std::size_t set;  // kSet: where the set's characters start in the pattern
};

std::vector<Step> Steps(const std::string& pattern) {
  std::vector<Step> steps;
  for (std::size_t p = 0; p < pattern.size();) {
    const char pc = pattern[p];
    if (pc == '*') {
      std::size_t end = p;
      while (end < pattern.size() && pattern[end] == '*') ++end;  // "***" is "**"
      steps.push_back({end - p == 1 ? StepKind::kStar : StepKind::kStarStar, 0, 0});
      p = end;
    } else if (pc == '?') {
      steps.push_back({StepKind::kAny, 0, 0});
      ++p;
    } else if (pc == '[') {
      std::size_t next = 0;
      InSet(pattern, p + 1, 'a', &next);  // where the set ends does not depend on the character
      if (next == 0) {
        steps.push_back({StepKind::kChar, '[', 0});
        ++p;
      } else {
        steps.push_back({StepKind::kSet, 0, p + 1});
        p = next;
      }
    } else {
      char want = pc;
      if (pc == '\\' && p + 1 < pattern.size()) want = pattern[++p];
      steps.push_back({StepKind::kChar, want, 0});
      ++p;
    }
  }
  return steps;
}

// Adds state s, and the states a star lets the match skip to.
void Reach(const std::vector<Step>& steps, std::size_t s, std::vector<char>* states) {
  for (; !(*states)[s]; ++s) {
    (*states)[s] = 1;
    if (s == steps.size() ||
        (steps[s].kind != StepKind::kStar && steps[s].kind != StepKind::kStarStar))
      return;
  }
}

// The match as a set of states (how many steps are done), one character of
// the text at a time: time in the pattern's length times the text's, never
// the exponential backtracking of trying each star's runs in turn.
bool Match(const std::string& pattern, const std::string& text) {
  const std::vector<Step> steps = Steps(pattern);
  std::vector<char> now(steps.size() + 1, 0);
  std::vector<char> next(steps.size() + 1, 0);
  Reach(steps, 0, &now);
  for (const char c : text) {
    std::fill(next.begin(), next.end(), 0);
    bool any = false;
    for (std::size_t s = 0; s < steps.size(); ++s) {
      if (!now[s]) continue;
      const Step& step = steps[s];
      std::size_t to = steps.size() + 1;  // none
      switch (step.kind) {
        case StepKind::kStar:
          if (c != '/') to = s;
          break;
        case StepKind::kStarStar:
          to = s;
          break;
        case StepKind::kAny:
          if (c != '/') to = s + 1;
          break;
        case StepKind::kSet: {
          std::size_t end = 0;
          if (InSet(pattern, step.set, c, &end)) to = s + 1;
          break;
        }
        case StepKind::kChar:
          if (c == step.c) to = s + 1;
          break;
      }
      if (to <= steps.size()) {
        Reach(steps, to, &next);
        any = true;
      }
    }
    if (!any) return false;
    now.swap(next);
  }
  return now[steps.size()] != 0;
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
  return Match(pattern, text);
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
