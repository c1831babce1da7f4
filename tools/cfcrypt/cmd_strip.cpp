// cfcrypt strip: the content of signed data, without its signature records.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cli.h"
#include "commands.h"
#include "files.h"
#include "issuer/sign_file.h"
#include "options.h"
#include "sign/record.h"
#include "stdin_mode.h"

namespace cli {
namespace {

constexpr const char* kStripHelp =
    "usage: cfcrypt strip [-o OUT [--force]] [--] FILE\n"
    "\n"
    "Writes the content of the signed data in FILE, the bytes before its\n"
    "trailer of signature records, to standard output or, with -o, to the file\n"
    "OUT. Every record of the trailer is left out, however many there are. A\n"
    "FILE that does not end with a signature record is refused, and so is one\n"
    "made of records alone. - reads standard input.\n"
    "\n"
    "  -o, --output OUT  write the content to OUT, a new file\n"
    "  --force           replace OUT if it exists (OUT may then be FILE itself)\n"
    "\n"
    "OUT is written whole under a temporary name beside it and renamed into\n"
    "place, so it is never seen half written.\n"
    "\n"
    "Exit status (the same for every cfcrypt command): 0 success, 1 a signature\n"
    "or check that failed (strip makes no check), 2 usage, input or I/O error:\n"
    "a FILE that is missing, unreadable or not signed data, or an OUT that\n"
    "exists or cannot be written.\n";

enum { kOutput = 1, kForce };

constexpr OptionSpec kStripOptions[] = {
    {kOutput, 'o', "output", "OUT"},
    {kForce, 0, "force", nullptr},
};

}  // namespace

const CommandSpec kStripCommand = {"strip",
                                   "the content of a signed file, without its signature records",
                                   kStripHelp, kStripOptions, CmdStrip};

int CmdStrip(const std::vector<std::string>& args) {
  const CommandSpec& cmd = kStripCommand;
  ParsedArgs parsed;
  const int done = ParseArgs(args, cmd, &parsed);
  if (done >= 0) return done;
  OneOutput a;
  if (!TakeOneOutput(cmd, parsed, "FILE", kOutput, kForce, &a)) return kExitUsage;
  const std::string& path = a.input;
  std::vector<std::uint8_t> data;
  if (!ReadWholeFile(path, "data", &data)) return kExitUsage;
  if (data.empty()) {
    Error("data", path, "is empty; it holds no signature record to strip");
    return kExitUsage;
  }
  // The content is what is left once every record is taken off the end: the
  // trailer scan without a limit on the number of records.
  std::int32_t found = static_cast<std::int32_t>(data.size());
  cf::ScanTrailer(data.data(), static_cast<std::int32_t>(data.size()), nullptr, nullptr, &found);
  const auto content = static_cast<std::size_t>(found);
  if (content == data.size()) {
    Error("data", path, "is not signed: it does not end with a signature record");
    return kExitUsage;
  }
  // The first block is never taken as a record (every record signs at least
  // one byte), so data made of records alone keeps one of them as content.
  if (content == static_cast<std::size_t>(cf::kRecordSize) && issuer::IsRecordShaped(data.data())) {
    Error("data", path, "has no content, only signature records");
    return kExitUsage;
  }
  if (a.has_output) {
    return WriteOutputFile(a.output, "output", data.data(), content, a.force, false) ? kExitOk
                                                                                     : kExitUsage;
  }
  SetStdoutBinary();
  std::fwrite(data.data(), 1, content, stdout);
  return StdoutFinished() ? kExitOk : kExitUsage;
}

}  // namespace cli
