// The subcommands of cfcrypt, a file each in this folder. Each declares its
// options and help in a CommandDecl (args/options.h) and runs in the same
// steps: parse its options into a struct of its own (ParseVerify, ...) and
// check them against its table of rules, plan (load keys, collect the
// items), run, and report each result and then the summary. run takes the
// arguments after the command's name and returns the process exit code.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "args/options.h"

namespace cli {

extern const CommandDecl kDigestCommand;
extern const CommandDecl kKeygenCommand;
extern const CommandDecl kPubkeyCommand;
extern const CommandDecl kSignCommand;
extern const CommandDecl kSignFileCommand;
extern const CommandDecl kStripCommand;
extern const CommandDecl kVerifyCommand;
extern const CommandDecl kInspectCommand;

// Every command, in the order cfcrypt --help lists them.
std::span<const CommandDecl* const> Commands();

int CmdDigest(const std::vector<std::string>& args);
int CmdKeygen(const std::vector<std::string>& args);
int CmdSign(const std::vector<std::string>& args);
int CmdSignFile(const std::vector<std::string>& args);
int CmdVerify(const std::vector<std::string>& args);
int CmdInspect(const std::vector<std::string>& args);
int CmdStrip(const std::vector<std::string>& args);
int CmdPubkey(const std::vector<std::string>& args);

}  // namespace cli
