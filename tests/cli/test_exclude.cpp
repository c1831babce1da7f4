// verify -r --exclude: the glob patterns and how they pick paths below the
// folder given, as rsync and tar users expect them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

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
