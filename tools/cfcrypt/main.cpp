// cfcrypt: the command line over the library.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cli.h"
#include "commands.h"
#include "version.h"

namespace {

struct Command {
  const char* name;
  int (*run)(const std::vector<std::string>&);
  const char* summary;
};

const Command kCommands[] = {
    {"digest", cli::CmdDigest, "digest files or a text; check digest lists"},
    {"keygen", cli::CmdKeygen, "make a key pair: private key container and public key record"},
    {"pubkey", cli::CmdPubkey, "write a key container's public key record again"},
    {"sign", cli::CmdSign, "detached signature text of a text, as CF_PTOP makes it"},
    {"sign-file", cli::CmdSignFile, "sign files in place with a key container"},
    {"strip", cli::CmdStrip, "the content of a signed file, without its signature records"},
    {"verify", cli::CmdVerify, "check signatures of files or texts against public keys"},
    {"inspect", cli::CmdInspect,
     "say what a file is: key container, public key record or signed data"},
};

void Usage(std::FILE* to) {
  std::fputs(
      "usage: cfcrypt COMMAND [ARGS...]\n"
      "       cfcrypt --version\n"
      "\n"
      "Commands:\n",
      to);
  for (const Command& c : kCommands) std::fprintf(to, "  %-10s %s\n", c.name, c.summary);
  std::fputs(
      "\n"
      "cfcrypt help COMMAND (or cfcrypt COMMAND --help) describes a command.\n"
      "Exit status: 0 success, 1 a signature or check failed, 2 usage, input or I/O error.\n",
      to);
}

const Command* Find(const std::string& name) {
  for (const Command& c : kCommands) {
    if (name == c.name) return &c;
  }
  return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    Usage(stderr);
    return cli::kExitUsage;
  }
  const std::string name = argv[1];
  if (name == "--version" || name == "-V") {
    std::fputs(cli::VersionText().c_str(), stdout);
    return std::fflush(stdout) == 0 ? cli::kExitOk : cli::kExitUsage;
  }
  if (name == "help" && argc >= 3) {
    const Command* c = Find(argv[2]);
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
  if (const Command* c = Find(name)) return c->run(args);
  cli::Error("unknown command " + name + " (see cfcrypt --help)");
  return cli::kExitUsage;
}
