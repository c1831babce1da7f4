/*
 * Turns a command's argument words into options and operands, guided by the option table in its
 * CommandDecl. ParseArgs walks the words from left to right and returns -1 when the caller may go
 * on; otherwise it returns an exit code, after printing help or reporting a usage error. It checks
 * only whether a value is present, so judging the value is left to the caller, for which
 * ParseJobs, TakeOutput and BadValue are at hand. Usage errors pass through UsageError, whose
 * result can be returned directly.
 */
#include "args/options.h"

#include <cstdio>
#include <cstring>

#include "output/diagnostics.h"
#include "output/names.h"

namespace cli {
namespace {

std::string SeeHelp(const CommandDecl& command) {
  return std::string(" (see cfcrypt ") + command.name + " --help)";
}

const OptionDecl* FindLong(const CommandDecl& command, const std::string& name) {
  for (const OptionDecl& o : command.options) {
    // The null test must come first: comparing a std::string with a null pointer is undefined.
    if (o.long_name != nullptr && name == o.long_name) return &o;
  }
  return nullptr;
}

const OptionDecl* FindShort(const CommandDecl& command, char c) {
  for (const OptionDecl& o : command.options) {
    if (o.short_name != 0 && o.short_name == c) return &o;
  }
  return nullptr;
}

int Unknown(const CommandDecl& command, const std::string& spelling) {
  return UsageError(command, "unknown option " + spelling);
}

int NeedsValue(const CommandDecl& command, const OptionDecl& o, const std::string& spelling) {
  return UsageError(command, "option " + spelling + " needs a value: " + o.value);
}

int PrintHelp(const CommandDecl& command) {
  std::fputs(command.help, stdout);
  // Help that StdoutFinished() does not confirm ends with kExitUsage.
  return StdoutFinished() ? kExitOk : kExitUsage;
}

}  // namespace

std::string OptionName(const OptionDecl& option) {
  if (option.long_name != nullptr) return std::string("--") + option.long_name;
  return std::string("-") + option.short_name;
}

int UsageError(const CommandDecl& command, const std::string& words, HelpPointer pointer) {
  Error(pointer == HelpPointer::kShown ? words + SeeHelp(command) : words);
  return kExitUsage;
}

int RefuseByRule(const CommandDecl& command, const char* words, HelpPointer pointer,
                 const std::string* named) {
  std::string said = words;
  if (named != nullptr) said += " (" + QuoteName(*named) + ")";
  return UsageError(command, said, pointer);
}

int BadValue(const CommandDecl& command, const GivenOption& option, const std::string& expected) {
  return UsageError(command,
                    "bad value \"" + option.value + "\" for " + option.spelling + ": " + expected);
}

bool ParseJobs(const std::string& text, unsigned* jobs) {
  // Four characters at most keep v at 9999 or below, so the sum cannot overflow; "0008" passes as
  // 8, "00008" does not.
  if (text.empty() || text.size() > 4) return false;
  unsigned v = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<unsigned>(c - '0');
  }
  // *jobs is written only on success, so a refused text leaves the caller's value alone.
  if (v < 1 || v > kMaxJobs) return false;
  *jobs = v;
  return true;
}

// Options keep their order and repeats. The first problem or help request ends the walk, so a bad
// option before --help is reported instead of the help, and out then holds what was read so far.
int ParseArgs(const std::vector<std::string>& args, const CommandDecl& command, ParsedArgs* out) {
  out->options.clear();
  out->operands.clear();
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--") {
      out->operands.insert(out->operands.end(), args.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                           args.end());
      break;
    }
    if (a.size() < 2 || a[0] != '-') {
      out->operands.push_back(a);  // also "-" and ""
      continue;
    }
    if (a[1] == '-') {
      const std::size_t eq = a.find('=');
      // For "--out=a=b" eq is 5, so the name is the 3 characters "out" and the value "a=b". Both
      // leading dashes precede eq, so eq - 2 cannot wrap.
      const std::string name = a.substr(2, eq == std::string::npos ? std::string::npos : eq - 2);
      const std::string spelling = "--" + name;
      if (name == "help") {
        if (eq != std::string::npos) return UsageError(command, "option --help takes no value");
        return PrintHelp(command);
      }
      const OptionDecl* o = FindLong(command, name);
      if (o == nullptr) return Unknown(command, spelling);
      GivenOption given{o->id, std::string(), spelling};
      if (o->value == nullptr) {
        if (eq != std::string::npos) {
          return UsageError(command, "option " + spelling + " takes no value");
        }
      } else if (eq != std::string::npos) {
        given.value = a.substr(eq + 1);
      } else if (i + 1 < args.size()) {
        // The next word is taken whatever it looks like, even "--"; advancing i keeps it from
        // being read again.
        given.value = args[++i];
      } else {
        return NeedsValue(command, *o, spelling);
      }
      out->options.push_back(std::move(given));
      continue;
    }
    // Short options: flags bundled, the first that takes a value ends the
    // word (its value is the rest of it, or the next argument).
    for (std::size_t k = 1; k < a.size(); ++k) {
      const char c = a[k];
      const std::string spelling = std::string("-") + c;
      if (c == 'h') return PrintHelp(command);
      const OptionDecl* o = FindShort(command, c);
      if (o == nullptr) return Unknown(command, spelling);
      GivenOption given{o->id, std::string(), spelling};
      if (o->value != nullptr) {
        if (k + 1 < a.size()) {
          // "-j4" gives "4", while "-j=4" gives "=4": no equals sign is stripped here.
          given.value = a.substr(k + 1);
        } else if (i + 1 < args.size()) {
          given.value = args[++i];
        } else {
          return NeedsValue(command, *o, spelling);
        }
        out->options.push_back(std::move(given));
        break;
      }
      out->options.push_back(std::move(given));
    }
  }
  return -1;
}

// Options with other ids are ignored with -1, so a caller can pass each option through.
int TakeOutput(const CommandDecl& command, const GivenOption& option, int output_id, int force_id,
               OutputChoice* out) {
  if (option.id == force_id) {
    out->force = true;
  } else if (option.id == output_id) {
    if (out->given) return UsageError(command, "one -o OUT at most");
    // ParseArgs lets an empty value through, as in "--name=", so it is refused here.
    if (option.value.empty())
      return UsageError(command, "option " + option.spelling + " needs a value: OUT");
    out->path = option.value;
    out->given = true;
  }
  return -1;
}

// Scans the raw words, so it also answers for arguments that ParseArgs refuses.
bool AsksForJson(const std::vector<std::string>& args) {
  for (const std::string& a : args) {
    if (a == "--") return false;
    if (a == "--json") return true;
  }
  return false;
}

}  // namespace cli
