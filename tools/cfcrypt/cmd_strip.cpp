// cfcrypt strip: the content of signed data, without its signature records.
#include <cstdio>
#include <string>
#include <vector>

#include "cli.h"
#include "commands.h"
#include "files.h"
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

bool RecordShaped(const std::uint8_t* p) {
  for (int i = 0; i < 4; ++i)
    if (p[i] != cf::kOpeningMarker[i]) return false;
  return p[62] == cf::kClosingMarker[0] && p[63] == cf::kClosingMarker[1];
}

}  // namespace

int CmdStrip(const std::vector<std::string>& args) {
  std::vector<std::string> files;
  std::string out_path;
  bool have_out = false;
  bool force = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "-h" || a == "--help") {
      std::fputs(kStripHelp, stdout);
      return kExitOk;
    }
    if (a == "-o" || a == "--output") {
      if (i + 1 >= args.size()) {
        Error(a + " needs a file OUT");
        return kExitUsage;
      }
      out_path = args[++i];
      have_out = true;
    } else if (a == "--force") {
      force = true;
    } else if (a == "--") {
      files.insert(files.end(), args.begin() + static_cast<long>(i) + 1, args.end());
      break;
    } else if (a.size() > 1 && a[0] == '-') {
      Error("unknown option " + a + " (see cfcrypt strip --help)");
      return kExitUsage;
    } else {
      files.push_back(a);
    }
  }
  if (files.size() != 1) {
    Error("strip takes one FILE (see cfcrypt strip --help)");
    return kExitUsage;
  }
  if (force && !have_out) {
    Error("--force goes with -o OUT");
    return kExitUsage;
  }
  const std::string& path = files[0];
  std::vector<std::uint8_t> data;
  if (!ReadWholeFile(path, "data", &data)) return kExitUsage;
  if (data.empty()) {
    Error("data", path, "is empty; it holds no signature record to strip");
    return kExitUsage;
  }
  // The content is what is left once every record is taken off the end.
  std::size_t content = data.size();
  while (content > static_cast<std::size_t>(cf::kRecordSize) &&
         RecordShaped(data.data() + content - static_cast<std::size_t>(cf::kRecordSize))) {
    content -= static_cast<std::size_t>(cf::kRecordSize);
  }
  if (content == data.size()) {
    Error("data", path, "is not signed: it does not end with a signature record");
    return kExitUsage;
  }
  if (content == static_cast<std::size_t>(cf::kRecordSize) && RecordShaped(data.data())) {
    Error("data", path, "has no content, only signature records");
    return kExitUsage;
  }
  if (have_out) {
    return WriteOutputFile(out_path, "output", data.data(), content, force, false) ? kExitOk
                                                                                   : kExitUsage;
  }
  SetStdoutBinary();
  const bool wrote = std::fwrite(data.data(), 1, content, stdout) == content;
  if (!wrote || std::fflush(stdout) != 0 || std::ferror(stdout)) {
    Error("standard output cannot be written");
    return kExitUsage;
  }
  return kExitOk;
}

}  // namespace cli
