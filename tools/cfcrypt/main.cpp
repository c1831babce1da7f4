// cfcrypt: the command line over the library.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cli.h"
#include "commands.h"

namespace {

struct Command {
  const char* name;
  int (*run)(const std::vector<std::string>&);
  const char* summary;
};

const Command kCommands[] = {
    {"digest", cli::CmdDigest, "digest files or a text; check digest lists"},
    {"keygen", cli::CmdKeygen, "make a key pair: private key container and public key record"},
    {"sign", cli::CmdSign, "detached signature text of a text, as CF_PTOP makes it"},
    {"sign-file", cli::CmdSignFile, "sign files in place with a key container"},
    {"verify", cli::CmdVerify, "check files' signatures against public keys or the built-in key"},
    {"inspect", cli::CmdInspect,
     "say what a file is: key container, public key record or signed data"},
};

void Usage(std::FILE* to) {
  std::fputs(
      "usage: cfcrypt COMMAND [ARGS...]\n"
      "\n"
      "Commands:\n",
      to);
  for (const Command& c : kCommands) std::fprintf(to, "  %-10s %s\n", c.name, c.summary);
  std::fputs(
      "\n"
      "cfcrypt COMMAND --help describes a command.\n"
      "Exit status: 0 success, 1 a signature or check failed, 2 usage, input or I/O error.\n",
      to);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    Usage(stderr);
    return cli::kExitUsage;
  }
  const std::string name = argv[1];
  if (name == "-h" || name == "--help" || name == "help") {
    Usage(stdout);
    return cli::kExitOk;
  }
  const std::vector<std::string> args(argv + 2, argv + argc);
  for (const Command& c : kCommands) {
    if (name == c.name) return c.run(args);
  }
  cli::Error("unknown command " + name + " (see cfcrypt --help)");
  return cli::kExitUsage;
}
