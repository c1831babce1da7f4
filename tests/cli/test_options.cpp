// The option parser that every command shares, against a small command of
// its own: every syntax, the words of each usage error, and the exit status.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "cli.h"
#include "options.h"

namespace {

enum { kKey = 1, kQuiet, kVerbose, kJobs, kOutput, kJson };

constexpr cli::OptionDecl kOptions[] = {
    {kKey, 0, "key", "FILE"},  {kQuiet, 'q', "quiet", nullptr}, {kVerbose, 'v', nullptr, nullptr},
    {kJobs, 'j', "jobs", "N"}, {kOutput, 'o', "output", "OUT"}, {kJson, 0, "json", nullptr},
};

int Unused(const std::vector<std::string>&) {
  return 0;
}

const cli::CommandDecl kTest = {"test", "a command for the parser's tests", "usage: test\n",
                                kOptions, Unused};

// The options as "id=value" words, then "|" and the operands.
std::string Shape(const cli::ParsedArgs& p) {
  std::string out;
  for (const cli::GivenOption& o : p.options) out += std::to_string(o.id) + "=" + o.value + " ";
  out += "|";
  for (const std::string& a : p.operands) out += " " + a;
  return out;
}

TEST(OptionParser, EverySyntaxGivesTheSameOptions) {
  struct Case {
    std::vector<std::string> args;
    std::string shape;
  };
  const Case cases[] = {
      {{"--key", "k", "a"}, "1=k | a"},
      {{"--key=k", "a"}, "1=k | a"},
      {{"--key=", "a"}, "1= | a"},            // an empty value, given with =
      {{"--key=a=b"}, "1=a=b |"},             // the first = splits
      {{"--key", "--quiet"}, "1=--quiet |"},  // a value is taken as it is
      {{"-qv", "a"}, "2= 3= | a"},
      {{"-q", "-v", "a"}, "2= 3= | a"},
      {{"-qj4"}, "2= 4=4 |"},  // the last of a bundle takes a value
      {{"-qj", "4"}, "2= 4=4 |"},
      {{"-oOUT", "a"}, "5=OUT | a"},
      {{"-o", "OUT", "a"}, "5=OUT | a"},
      {{"-o-"}, "5=- |"},
      {{"a", "--quiet", "b", "-v"}, "2= 3= | a b"},  // options anywhere
      {{"a", "--", "-q", "--key", "--"}, "| a -q --key --"},
      {{"-", ""}, "| - "},                // "-" and "" are operands
      {{"--json", "--json"}, "6= 6= |"},  // repeats are the command's to judge
  };
  for (const Case& c : cases) {
    cli::ParsedArgs p;
    ASSERT_EQ(cli::ParseArgs(c.args, kTest, &p), -1) << c.shape;
    EXPECT_EQ(Shape(p), c.shape);
  }
}

TEST(OptionParser, UsageErrorsInOneWording) {
  struct Case {
    std::vector<std::string> args;
    std::string words;
  };
  const Case cases[] = {
      {{"--bogus"}, "cfcrypt: unknown option --bogus (see cfcrypt test --help)\n"},
      {{"--bogus=1"}, "cfcrypt: unknown option --bogus (see cfcrypt test --help)\n"},
      {{"-qx"}, "cfcrypt: unknown option -x (see cfcrypt test --help)\n"},
      {{"--qu"}, "cfcrypt: unknown option --qu (see cfcrypt test --help)\n"},  // no abbreviations
      {{"a", "--key"}, "cfcrypt: option --key needs a value: FILE (see cfcrypt test --help)\n"},
      {{"-qj"}, "cfcrypt: option -j needs a value: N (see cfcrypt test --help)\n"},
      {{"--quiet=yes"}, "cfcrypt: option --quiet takes no value (see cfcrypt test --help)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words);
    cli::ParsedArgs p;
    testing::internal::CaptureStderr();
    const int status = cli::ParseArgs(c.args, kTest, &p);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.words);
    EXPECT_EQ(status, cli::kExitUsage);
  }
  testing::internal::CaptureStderr();
  const cli::GivenOption given{kJobs, "0", "-j"};
  EXPECT_EQ(cli::BadValue(kTest, given, "a number from 1 to 256"), cli::kExitUsage);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "cfcrypt: bad value \"0\" for -j: a number from 1 to 256 (see cfcrypt test --help)\n");
}

TEST(OptionParser, HelpWinsWhereverItStands) {
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"--help"}, {"a", "-h"}, {"-qh"}, {"--key", "k", "--help", "--bogus"}}) {
    cli::ParsedArgs p;
    testing::internal::CaptureStdout();
    EXPECT_EQ(cli::ParseArgs(args, kTest, &p), cli::kExitOk);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "usage: test\n");
  }
  // After "--" it is an operand, and --key's value is never help.
  cli::ParsedArgs p;
  EXPECT_EQ(cli::ParseArgs({"--key", "--help", "--", "-h"}, kTest, &p), -1);
  EXPECT_EQ(Shape(p), "1=--help | -h");
}

TEST(OptionParser, OneOutputTakesOneOperandAndForceOnlyWithOutput) {
  struct Case {
    std::vector<std::string> args;
    bool ok;
  };
  const Case cases[] = {
      {{"in"}, true},
      {{"-oOUT", "in"}, true},
      {{"-o", "OUT", "--json", "in"}, true},
      {{}, false},
      {{"a", "b"}, false},
      {{"--json", "in"}, false},
      {{"-o", "A", "-o", "B", "in"}, false},
      {{"--output=", "in"}, false},
  };
  for (const Case& c : cases) {
    cli::ParsedArgs p;
    ASSERT_EQ(cli::ParseArgs(c.args, kTest, &p), -1);
    cli::OneOutput out;
    testing::internal::CaptureStderr();
    // --json stands in for --force here.
    EXPECT_EQ(cli::TakeOneOutput(kTest, p, "FILE", kOutput, kJson, &out), c.ok) << Shape(p);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.empty(), c.ok) << err;
  }
}

TEST(OptionParser, JsonIsSeenBeforeTheArgumentsAreRead) {
  EXPECT_TRUE(cli::AsksForJson({"--bogus", "--json"}));
  EXPECT_FALSE(cli::AsksForJson({"--", "--json"}));
  EXPECT_FALSE(cli::AsksForJson({"a", "--jsonx"}));
}

}  // namespace
