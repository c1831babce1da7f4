// cfcrypt verify: checks that files carry a valid signature of the library's
// built-in verification key, as CF_CFS does, and says why when one does not.
#include <cstdio>
#include <string>
#include <vector>

#include "cli.h"
#include "commands.h"
#include "sign/verify.h"
#include "verify_words.h"

namespace cli {

std::string VerifyStatusWords(cf::Status status) {
  switch (status) {
    case cf::kOk:
      return "good signature";
    case cf::kErrOpen:
      return "cannot be opened";
    case cf::kErrBadSignature:
      return "bad signature";
    case cf::kErrKeyRecord:
      return "malformed public key record";
    case cf::kErrNoContext:
      return "not enough memory to verify";
    case cf::kErrKeyVersion:
      return "public key record of an unknown version";
    case cf::kErrEncode:
      return "signature value cannot be encoded";
    case cf::kErrArgument:
      return "empty file";
    case cf::kErrAccess:
      return "cannot be read (access denied or read error)";
    case cf::kErrNotFound:
      return "no such file";
    case cf::kErrNoRecord:
      return "no signature record of the key";
    case cf::kErrNoMemory:
      return "not enough memory to read the file";
    case cf::kCheckFailed:
      return "signature does not check out";
    case cf::kKeyCheckValue:
      return "key container check value is wrong";
    case cf::kKeyLabel:
      return "key container label or issuer seal is wrong";
    case cf::kKeyFlagBit0:
      return "key is disabled (key flag bit 0)";
    case cf::kKeyFlagBit1:
      return "key is restricted (key flag bit 1)";
    case cf::kKeyExpired:
      return "key has expired";
    case cf::kKeyExpiresSoon:
      return "key expires within a month";
    default:
      return "unexpected status " + std::to_string(status);
  }
}

bool IsReadFailure(cf::Status status) {
  return status == cf::kErrNotFound || status == cf::kErrAccess || status == cf::kErrOpen ||
         status == cf::kErrNoMemory;
}

namespace {

constexpr const char* kVerifyHelp =
    "usage: cfcrypt verify FILE...\n"
    "\n"
    "Checks that each FILE ends with a valid signature record of the library's\n"
    "built-in verification key, as CF_CFS does, and reports NAME: OK or\n"
    "NAME: FAILED (the reason) for each, one line per file.\n"
    "\n"
    "Exit status: 0 all good, 1 a signature failed, 2 usage error or a file\n"
    "could not be read.\n";

}  // namespace

int CmdVerify(const std::vector<std::string>& args) {
  std::vector<std::string> files;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "-h" || a == "--help") {
      std::fputs(kVerifyHelp, stdout);
      return kExitOk;
    }
    if (a == "--") {
      files.insert(files.end(), args.begin() + static_cast<long>(i) + 1, args.end());
      break;
    }
    if (a.size() > 1 && a[0] == '-') {
      Error("unknown option " + a + " (see cfcrypt verify --help)");
      return kExitUsage;
    }
    files.push_back(a);
  }
  if (files.empty()) {
    Error("verify needs at least one FILE (see cfcrypt verify --help)");
    return kExitUsage;
  }
  int failed = 0;
  int unreadable = 0;
  for (const std::string& f : files) {
    const cf::Status status = cf::VerifyFile(f.c_str(), nullptr, 0, cf::kVerifyAnyKey);
    if (status == cf::kOk) {
      std::printf("%s: OK\n", f.c_str());
      continue;
    }
    std::printf("%s: FAILED (%s)\n", f.c_str(), VerifyStatusWords(status).c_str());
    if (IsReadFailure(status)) {
      ++unreadable;
    } else {
      ++failed;
    }
  }
  std::fflush(stdout);
  if (failed != 0) {
    std::fprintf(stderr, "cfcrypt: WARNING: %d file(s) did NOT verify\n", failed);
  }
  if (unreadable != 0) {
    std::fprintf(stderr, "cfcrypt: WARNING: %d file(s) could not be read\n", unreadable);
  }
  if (unreadable != 0) return kExitUsage;
  return failed != 0 ? kExitFailed : kExitOk;
}

}  // namespace cli
