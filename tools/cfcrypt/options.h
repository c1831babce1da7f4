// The option syntax every cfcrypt command shares. A command declares its
// options in a table; ParseArgs reads the arguments against it:
//   --name value, --name=value     a long option with its value
//   -x value, -xVALUE              a short option with its value
//   -qv                            short flags bundled (the last may take a value)
//   --                             ends the options; every later argument is an operand
//   -                              an operand (standard input where a file is taken)
// Options may stand anywhere among the operands. -h and --help are every
// command's own and print the command's help. An option's value is taken
// as it is, even when it starts with "-".
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <vector>

namespace cli {

struct OptionDecl {
  int id;                 // what the command's code calls it; not 0 (reserved for help)
  char short_name;        // 'o' for -o, or 0 for none
  const char* long_name;  // "output" for --output, or nullptr for none
  const char* value;      // what the value is ("FILE"), or nullptr for a flag
};

// One option as it was given, in the order of the arguments.
struct GivenOption {
  int id;
  std::string value;     // empty for a flag
  std::string spelling;  // as written on the command line ("-o", "--output")
};

struct ParsedArgs {
  std::vector<GivenOption> options;
  std::vector<std::string> operands;
};

// The command's table and help, for the parser and for the checks that the
// help text, the man page and the completion name every option.
struct CommandDecl {
  const char* name;
  const char* summary;
  const char* help;
  std::span<const OptionDecl> options;
  int (*run)(const std::vector<std::string>& args);
};

// Reads args against the command's options. Returns -1 with *out filled to
// go on; otherwise the exit status to return at once: 0 once the help is
// printed (and written out), 2 after a usage error is reported in the shared
// wording:
//   unknown option -x (see cfcrypt CMD --help)
//   option --key needs a value: CONTAINER (see cfcrypt CMD --help)
//   option --all takes no value (see cfcrypt CMD --help)
int ParseArgs(const std::vector<std::string>& args, const CommandDecl& command, ParsedArgs* out);

// The shared wording of a refused value, reported on standard error:
//   bad value "pem" for --form: binary or text (see cfcrypt CMD --help)
// Returns the usage exit status (2) for the caller to return.
int BadValue(const CommandDecl& command, const GivenOption& option, const std::string& expected);

// -j N, --jobs N (verify, sign-file): N threads, from 1 to kMaxJobs.
constexpr unsigned kMaxJobs = 256;
bool ParseJobs(const std::string& text, unsigned* jobs);

// A usage error in the command's own words, with the pointer to its help:
//   WORDS (see cfcrypt CMD --help)
int UsageError(const CommandDecl& command, const std::string& words);

// The long spelling of an option ("--output"), else its short one ("-o").
std::string OptionName(const OptionDecl& option);

// The operand and the output of a command that reads one input and writes
// its result to standard output or, with -o OUT, to a new file (--force
// replaces it). TakeOneOutput reads them from parsed, leaving the command's
// other options to it: exactly one operand, one -o at most, --force only
// beside -o. False after reporting a usage error.
struct OneOutput {
  std::string input;
  std::string output;
  bool has_output = false;
  bool force = false;
};
bool TakeOneOutput(const CommandDecl& command, const ParsedArgs& parsed, const char* operand,
                   int output_id, int force_id, OneOutput* out);

// True when --json stands among the options of args (before any "--"), so
// that even an error in the arguments can be reported as JSON.
bool AsksForJson(const std::vector<std::string>& args);

}  // namespace cli
