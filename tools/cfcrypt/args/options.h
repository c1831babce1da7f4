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

// Every usage refusal of every command goes through UsageError: the
// command's own words, with the pointer to its help,
//   WORDS (see cfcrypt CMD --help)
// or, for the refusals that have always been said without it (kBare), the
// words alone. Returns the usage exit status (2) for the caller to return.
enum class HelpPointer { kShown, kBare };
int UsageError(const CommandDecl& command, const std::string& words,
               HelpPointer pointer = HelpPointer::kShown);

// The long spelling of an option ("--output"), else its short one ("-o").
std::string OptionName(const OptionDecl& option);

// The cross-checks between a command's options, written as a table beside
// its option table: the first rule that holds for the parsed options, in the
// table's order, refuses the run with its words through UsageError. A rule
// with `named` says that name after its words, quoted: "WORDS (NAME)".
template <typename Options>
struct OptionRule {
  bool (*holds)(const Options& o);
  const char* words;
  HelpPointer pointer = HelpPointer::kShown;
  const std::string& (*named)(const Options& o) = nullptr;
};
int RefuseByRule(const CommandDecl& command, const char* words, HelpPointer pointer,
                 const std::string* named);
// -1 when no rule holds, else the usage exit status after the refusal.
template <typename Options, std::size_t N>
int CheckRules(const CommandDecl& command, const Options& o,
               const OptionRule<Options> (&rules)[N]) {
  for (const OptionRule<Options>& r : rules) {
    if (r.holds(o))
      return RefuseByRule(command, r.words, r.pointer, r.named ? &r.named(o) : nullptr);
  }
  return -1;
}

// The output of a command that writes one: -o OUT (once at most, never
// empty) and --force (replace OUT, and whatever else the command lets it
// force). TakeOutput reads one given option into *out when it is the
// command's output_id or force_id, in the order the options came: -1 to go
// on, else the usage exit status after the refusal:
//   one -o OUT at most (see cfcrypt CMD --help)
//   option -o needs a value: OUT (see cfcrypt CMD --help)
struct OutputChoice {
  std::string path;    // OUT
  bool given = false;  // -o was given
  bool force = false;
};
int TakeOutput(const CommandDecl& command, const GivenOption& option, int output_id, int force_id,
               OutputChoice* out);

// True when --json stands among the options of args (before any "--"), so
// that even an error in the arguments can be reported as JSON.
bool AsksForJson(const std::vector<std::string>& args);

}  // namespace cli
