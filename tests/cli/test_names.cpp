#include <gtest/gtest.h>

#include <string>

#include "output/names.h"

namespace {

struct NameCase {
  std::string name;
  std::string escaped;
  bool flagged;
};

// sha1sum's three escapes, cfcrypt's \xHH for other control bytes, and names
// that must pass untouched (spaces, high bytes, a colon as in "NAME: OK").
TEST(Names, EscapeAndReadBack) {
  const NameCase cases[] = {
      {"plain.txt", "plain.txt", false},
      {"with space: OK", "with space: OK", false},
      {"caf\xC3\xA9", "caf\xC3\xA9", false},
      {"back\\slash", "back\\\\slash", true},
      {"evil.txt: OK\nreal", "evil.txt: OK\\nreal", true},
      {"cr\r", "cr\\r", true},
      {std::string("esc\x1B[2J", 7), "esc\\x1B[2J", true},
      {"tab\tdel\x7F", "tab\\x09del\\x7F", true},
      {"", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.escaped);
    const cli::EscapedName e = cli::EscapeName(c.name);
    EXPECT_EQ(e.text, c.escaped);
    EXPECT_EQ(e.escaped, c.flagged);
    std::string back;
    ASSERT_TRUE(cli::UnescapeName(e.text, &back));
    EXPECT_EQ(back, c.name);
  }
}

TEST(Names, RefusesEscapesNeverWritten) {
  for (const char* bad : {"end\\", "\\q", "\\x4", "\\xZZ"}) {
    std::string out = "untouched";
    EXPECT_FALSE(cli::UnescapeName(bad, &out)) << bad;
    EXPECT_EQ(out, "untouched");
  }
}

TEST(Names, QuotedInMessages) {
  EXPECT_EQ(cli::QuoteName("a.txt"), "a.txt");
  EXPECT_EQ(cli::QuoteName(""), "''");
  EXPECT_EQ(cli::QuoteName("two words"), "'two words'");
  EXPECT_EQ(cli::QuoteName("it's"), "'it\\'s'");
  EXPECT_EQ(cli::QuoteName("line\nbreak"), "'line\\nbreak'");
}

}  // namespace
