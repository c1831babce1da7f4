// The subcommands of cfcrypt. Each declares its options and help in a
// CommandDecl (options.h); run takes the arguments after the command's name
// and returns the process exit code.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "options.h"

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
// The public keys of digest -c --signed (key_paths, with any or, with all,
// every one of them; none: the built-in key), read and checked once, before
// any list is read: false after reporting a refused key file.
bool LoadListKeys(const std::vector<std::string>& key_paths, bool all);
// The signature of a digest list held in memory (data, the list's bytes),
// checked as verify checks a file against the keys LoadListKeys read:
// kExitOk with *content_length the bytes before its records and *words naming
// the key, kExitFailed with *words saying why it does not verify, kExitUsage
// for data that cannot be checked (*words says why).
int VerifySignedList(const std::string& data, std::int32_t* content_length, std::string* words);
int CmdInspect(const std::vector<std::string>& args);
int CmdStrip(const std::vector<std::string>& args);
int CmdPubkey(const std::vector<std::string>& args);

}  // namespace cli
