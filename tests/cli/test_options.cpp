// The option parser that every command shares, against a small command of
// its own: every syntax, the words of each usage error, and the exit status.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "args/options.h"
#include "output/diagnostics.h"
#include "output/progress.h"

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

// The output options and a table of rules, as a command that writes one
// file takes them: every refusal in its words, the first rule that holds
// wins, and a rule may name an operand or go without the help pointer.
struct TestOptions {
  std::vector<std::string> operands;
  cli::OutputChoice output;
};

constexpr cli::OptionRule<TestOptions> kTestRules[] = {
    {[](const TestOptions& o) { return o.operands.empty(); }, "test takes one FILE"},
    {[](const TestOptions& o) { return o.operands.size() > 2; }, "at most two FILEs",
     cli::HelpPointer::kBare},
    {[](const TestOptions& o) { return o.operands.size() == 2; }, "a second FILE",
     cli::HelpPointer::kShown,
     [](const TestOptions& o) -> const std::string& { return o.operands[1]; }},
    {[](const TestOptions& o) { return o.output.force && !o.output.given; },
     "--force goes with -o OUT"},
};

TEST(OptionParser, OutputAndRulesRefuseInOrder) {
  struct Case {
    std::vector<std::string> args;
    std::string words;  // empty: accepted
  };
  const std::string see = " (see cfcrypt test --help)\n";
  const Case cases[] = {
      {{"in"}, ""},
      {{"-oOUT", "in"}, ""},
      {{"-o", "OUT", "--json", "in"}, ""},
      {{}, "cfcrypt: test takes one FILE" + see},
      {{"a", "b", "c"}, "cfcrypt: at most two FILEs\n"},
      {{"a", "b c"}, "cfcrypt: a second FILE ('b c')" + see},
      {{"--json", "in"}, "cfcrypt: --force goes with -o OUT" + see},
      {{"--json"}, "cfcrypt: test takes one FILE" + see},  // the first rule that holds
      {{"-o", "A", "-o", "B", "in"}, "cfcrypt: one -o OUT at most" + see},
      {{"--output=", "in"}, "cfcrypt: option --output needs a value: OUT" + see},
      {{"-o", "A", "--output=", "in"}, "cfcrypt: one -o OUT at most" + see},
  };
  for (const Case& c : cases) {
    cli::ParsedArgs p;
    ASSERT_EQ(cli::ParseArgs(c.args, kTest, &p), -1);
    TestOptions o;
    o.operands = p.operands;
    testing::internal::CaptureStderr();
    int status = -1;
    for (const cli::GivenOption& g : p.options) {
      // --json stands in for --force here.
      status = cli::TakeOutput(kTest, g, kOutput, kJson, &o.output);
      if (status >= 0) break;
    }
    if (status < 0) status = cli::CheckRules(kTest, o, kTestRules);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.words) << Shape(p);
    EXPECT_EQ(status, c.words.empty() ? -1 : cli::kExitUsage) << Shape(p);
    if (c.words.empty() && o.output.given) {
      EXPECT_EQ(o.output.path, "OUT");
    }
  }
}

TEST(OptionParser, JsonIsSeenBeforeTheArgumentsAreRead) {
  EXPECT_TRUE(cli::AsksForJson({"--bogus", "--json"}));
  EXPECT_FALSE(cli::AsksForJson({"--", "--json"}));
  EXPECT_FALSE(cli::AsksForJson({"a", "--jsonx"}));
}

}  // namespace
