// The subcommands of cfcrypt. Each takes the arguments after its name and
// returns the process exit code.
#pragma once

#include <string>
#include <vector>

namespace cli {

int CmdDigest(const std::vector<std::string>& args);
int CmdKeygen(const std::vector<std::string>& args);
int CmdSign(const std::vector<std::string>& args);
int CmdSignFile(const std::vector<std::string>& args);
int CmdVerify(const std::vector<std::string>& args);
int CmdInspect(const std::vector<std::string>& args);
int CmdStrip(const std::vector<std::string>& args);
int CmdPubkey(const std::vector<std::string>& args);

}  // namespace cli
