// verify -r --exclude: the glob patterns and how they pick paths below the
// folder given, as rsync and tar users expect them.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#ifndef _WIN32
#include <fnmatch.h>
#endif

#include "files/exclude.h"

namespace {

TEST(GlobMatch, Table) {
  struct Case {
    const char* pattern;
    const char* text;
    bool match;
  };
  const Case cases[] = {
      {"*.txt", "a.txt", true},
      {"*.txt", "a.txt.sig", false},
      {"*.txt", "d/a.txt", false},
      {"**.txt", "d/a.txt", true},
      {"d/**", "d/e/f", true},
      {"d/*", "d/e/f", false},
      {"a?c", "abc", true},
      {"a?c", "a/c", false},
      {"a?c", "ac", false},
      {"[ab]x", "bx", true},
      {"[!ab]x", "bx", false},
      {"[^ab]x", "cx", true},
      {"[a-c]", "b", true},
      {"[a-c]", "d", false},
      {"[]]", "]", true},
      {"[", "[", true},
      {"x[", "x[", true},
      {"\\*", "*", true},
      {"\\*", "a", false},
      {"*", "", true},
      {"", "", true},
      {"", "a", false},
      {"a**b", "a/x/b", true},
      {"*a*b*", "xxaxxbxx", true},
      {"*a*b*", "xxbxxaxx", false},
      {"README", "README", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(cli::GlobMatch(c.pattern, c.text), c.match) << c.pattern << " on " << c.text;
  }
}

// Stars that a backtracking matcher would try run by run: one name of
// dashes against a row of "*-" takes that matcher time exponential in the
// stars (the name below, hours); here it is one pass over the name.
TEST(GlobMatch, ManyStarsOverALongNameEndQuickly) {
  const std::string dashes(250, '-');
  EXPECT_FALSE(cli::GlobMatch("*-*-*-*-*-*-*-*-*-*-*-*.log", dashes));
  EXPECT_TRUE(cli::GlobMatch("*-*-*-*-*-*-*-*-*-*-*-*", dashes));
  EXPECT_FALSE(cli::GlobMatch("**-**-**-**-**-**-**-**-**-**.log", dashes + "/" + dashes));
  EXPECT_FALSE(cli::Excluded({"*-*-*-*-*-*-*-*-*-*-*-*.log", "d/*-*-*-*-*-*-*-*-*.log"},
                             "d/" + dashes + "/" + dashes));
}

#ifndef _WIN32
// Against the C library's fnmatch with FNM_PATHNAME (a star, "?" and a set
// never take "/"), on random patterns and names over a small alphabet that
// makes stars, sets, ranges, escapes and slashes meet. "**" is this
// matcher's own and stays out, as do sets that fnmatch reads another way
// (an unclosed "[", a "/" or an escape inside one), and so does a pattern
// ending in a lone backslash, which is a backslash here.
TEST(GlobMatch, AgreesWithFnmatch) {
  std::mt19937 rng(27);
  const std::string pattern_chars = "ab-/*?[]!\\";
  const std::string text_chars = "ab-/[]!*\\";
  auto draw = [&rng](const std::string& from, std::size_t most) {
    std::string s(rng() % (most + 1), ' ');
    for (char& c : s) c = from[rng() % from.size()];
    return s;
  };
  int compared = 0;
  for (int round = 0; round < 20000; ++round) {
    const std::string pattern = draw(pattern_chars, 8);
    const std::size_t last = pattern.find_last_not_of('\\');
    const std::size_t trailing = pattern.size() - (last == std::string::npos ? 0 : last + 1);
    if (pattern.find("**") != std::string::npos || trailing % 2 == 1) continue;
    bool plain_sets = true;
    for (std::size_t open = pattern.find('['); open != std::string::npos && plain_sets;
         open = pattern.find('[', open + 1)) {
      const std::size_t close = pattern.find(']', open + 2);
      plain_sets = close != std::string::npos && pattern.find_first_of("/\\[", open + 1) > close;
    }
    if (!plain_sets) continue;
    const std::string text = draw(text_chars, 10);
    ++compared;
    EXPECT_EQ(cli::GlobMatch(pattern, text),
              ::fnmatch(pattern.c_str(), text.c_str(), FNM_PATHNAME) == 0)
        << pattern << " on " << text;
  }
  EXPECT_GT(compared, 2000);
}
#endif

TEST(Excluded, PartsFoldersAndAnchoredPaths) {
  struct Case {
    std::vector<std::string> patterns;
    const char* path;
    bool excluded;
  };
  const Case cases[] = {
      {{"README"}, "README", true},
      {{"README"}, "docs/README", true},  // a name matches at any depth
      {{"README"}, "README.md", false},
      {{"*.md"}, "docs/guide/intro.md", true},
      {{"docs"}, "docs/guide/intro.md", true},   // a folder, with all below it
      {{"docs/"}, "docs/guide/intro.md", true},  // folders only
      {{"docs/"}, "docs", false},                // ... so not a file of that name
      {{"docs/*.md"}, "docs/a.md", true},        // with "/": from the top
      {{"docs/*.md"}, "x/docs/a.md", false},
      {{"/docs"}, "docs/a.md", true},
      {{"/docs"}, "x/docs/a.md", false},
      {{"guide/"}, "docs/guide/intro.md", true},
      {{"*.sig", "*.md"}, "a.md", true},  // any of several
      {{"*.sig"}, "a.bin", false},
      {{}, "a.bin", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(cli::Excluded(c.patterns, c.path), c.excluded)
        << (c.patterns.empty() ? "(none)" : c.patterns[0]) << " on " << c.path;
  }
}

}  // namespace
