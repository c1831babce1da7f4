// cfcrypt: the command line over the library.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "commands/commands.h"
#include "commands/version.h"
#include "common/file_io.h"
#include "common/interrupts.h"
#include "output/diagnostics.h"
#include "output/json.h"
#include "output/names.h"

namespace {

void Usage(std::FILE* to) {
  std::fputs(
      "usage: cfcrypt COMMAND [ARGS...]\n"
      "       cfcrypt --version [--json]\n"
      "\n"
      "Commands:\n",
      to);
  for (const cli::CommandDecl* c : cli::Commands()) {
    std::fprintf(to, "  %-10s %s\n", c->name, c->summary);
  }
  std::fputs(
      "\n"
      "cfcrypt help COMMAND (or cfcrypt COMMAND --help) describes a command.\n"
      "Exit status: 0 success, 1 a signature or check failed, 2 usage, input or I/O error.\n",
      to);
}

const cli::CommandDecl* Find(const std::string& name) {
  for (const cli::CommandDecl* c : cli::Commands()) {
    if (name == c->name) return c;
  }
  return nullptr;
}

int Run(int argc, char** argv) {
  if (argc < 2) {
    Usage(stderr);
    return cli::kExitUsage;
  }
  const std::string name = argv[1];
  if (name == "--version" || name == "-V") {
    const bool json = argc == 3 && std::strcmp(argv[2], "--json") == 0;
    if (argc > 2 && !json) {
      cli::Error("--version takes only --json (see cfcrypt --help)");
      return cli::kExitUsage;
    }
    std::fputs((json ? cli::VersionJson() : cli::VersionText()).c_str(), stdout);
    return cli::kExitOk;
  }
  if (name == "help" && argc >= 3) {
    const cli::CommandDecl* c = Find(argv[2]);
    if (c == nullptr || argc > 3) {
      cli::Error(c == nullptr ? std::string("no command ") + argv[2] + " (see cfcrypt --help)"
                              : "help takes one COMMAND");
      return cli::kExitUsage;
    }
    return c->run({"--help"});
  }
  if (name == "-h" || name == "--help" || name == "help") {
    Usage(stdout);
    return cli::kExitOk;
  }
  const std::vector<std::string> args(argv + 2, argv + argc);
  if (const cli::CommandDecl* c = Find(name)) return c->run(args);
  // Before the command, only --help and --version are options; anything
  // else that looks like one is refused in the words every command uses.
  const bool option = name.size() > 1 && name[0] == '-';
  cli::Error((option ? "unknown option " : "unknown command ") + name + " (see cfcrypt --help)");
  return cli::kExitUsage;
}

}  // namespace

int main(int argc, char** argv) {
  // Before any file or thread: nothing may take standard output's number.
  if (!common::OpenStandardStreams()) return cli::kExitUsage;
  // An interrupt's words name files as every other message does.
  common::SetNameQuoting(cli::QuoteName);
  // A JSON run that failed before its first object still prints one.
  const int code = cli::EndJsonRun(Run(argc, argv));
  common::EndInterrupts();
  // Whatever the command, what it wrote must have reached standard output.
  if (!cli::StdoutFinished()) return cli::kExitUsage;
  return code;
}
