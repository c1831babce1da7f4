// cfcrypt digest: the library's 64-digit digest text of files, standard
// input or a text, in the layout of sha1sum, and the check of such lists.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "cfcrypt.h"
#include "cli.h"
#include "commands.h"
#include "digest/digest.h"
#include "digest/digest_text.h"
#include "stdin_mode.h"

namespace cli {
namespace {

constexpr const char* kDigestHelp =
    "usage: cfcrypt digest [FILE...]\n"
    "       cfcrypt digest --text TEXT\n"
    "       cfcrypt digest --check LIST\n"
    "\n"
    "Prints the 64-digit digest text of each FILE (as CF_HB gives it) and the\n"
    "file's name, one line per file. With no FILE, or with -, reads standard\n"
    "input. --text digests TEXT as CF_PTOP1 does (an empty TEXT selects the\n"
    "default text). --check reads lines of DIGEST and NAME, as this command\n"
    "prints them, and reports NAME: OK or NAME: FAILED for each. --text and\n"
    "--check take no FILE and exclude each other.\n"
    "\n"
    "Exit status (the same for every cfcrypt command): 0 success, 1 a digest\n"
    "that did not match, 2 usage, input or I/O error: a FILE, LIST or listed\n"
    "file that cannot be read (2 wins over 1), a LIST line that is not a digest\n"
    "line (where no digest failed), or standard output that cannot be written.\n";

// Files from this size on show a progress line while they are digested.
constexpr std::uint64_t kProgressBytes = 64u << 20;

// Digests a file by streaming it through the context in pieces, so files of
// any size up to 2 GiB - 1 take constant memory. The result is the text that
// CF_HB gives over the same bytes.
bool DigestFile(const std::string& path, std::string* text) {
  std::error_code ec;
  // Checked first: Windows refuses to open a folder with "permission denied".
  if (path != "-" && std::filesystem::is_directory(path, ec)) {
    Error("data", path, "is a folder");
    return false;
  }
  if (path == "-") SetStdinBinary();
  std::FILE* f = path == "-" ? stdin : std::fopen(path.c_str(), "rb");
  if (f == nullptr) {
    Error("data", path, DescribeErrno(errno));
    return false;
  }
  cf::DigestContext ctx;
  cf::DigestStart(&ctx);
  static std::uint8_t piece[cf::kDigestMaxPiece];
  std::uint64_t total = 0;
  // Pipes and devices have no size (file_size fails): no progress line then.
  std::uint64_t size = path == "-" ? 0 : std::filesystem::file_size(path, ec);
  if (ec) size = 0;
  Progress progress("digest " + path);
  bool ok = true;
  for (;;) {
    const std::size_t got = std::fread(piece, 1, sizeof piece, f);
    total += got;
    if (size >= kProgressBytes) progress.Update(total, size);
    if (total > 0x7FFFFFFFu) {
      progress.Done();
      Error("data", path, "file too large (2 GiB or more)");
      ok = false;
      break;
    }
    if (got != 0) cf::DigestUpdate(&ctx, piece, static_cast<std::int16_t>(got));
    if (got < sizeof piece) {
      if (std::ferror(f)) {
        progress.Done();
        Error("data", path, DescribeErrno(errno == 0 ? EIO : errno));
        ok = false;
      }
      break;
    }
  }
  progress.Done();
  if (f != stdin) std::fclose(f);
  if (!ok) return false;
  cf::DigestFinal(&ctx);
  char out[cf::kDigestTextSize];
  cf::DigestRenderText(ctx, out);
  *text = out;
  return true;
}

// Flushes the results; false (after saying so) when they could not be written.
bool StdoutWritten() {
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    Error("standard output cannot be written");
    return false;
  }
  return true;
}

bool IsDigestText(const std::string& s) {
  if (s.size() != 64) return false;
  for (char c : s) {
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

int CheckList(const std::string& list_path) {
  std::vector<std::uint8_t> bytes;
  if (!ReadWholeFile(list_path, "list", &bytes)) return kExitUsage;
  const std::string list(bytes.begin(), bytes.end());
  int status = kExitOk;
  int failed = 0;
  int unreadable = 0;
  int malformed = 0;
  std::size_t pos = 0;
  int line_no = 0;
  while (pos < list.size()) {
    std::size_t end = list.find('\n', pos);
    if (end == std::string::npos) end = list.size();
    std::string line = list.substr(pos, end - pos);
    pos = end + 1;
    ++line_no;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    // "DIGEST  NAME" (two spaces) or "DIGEST *NAME" as sha1sum writes them.
    const std::string digest = line.substr(0, 64);
    if (!IsDigestText(digest) || line.size() < 67 || line[64] != ' ' ||
        (line[65] != ' ' && line[65] != '*')) {
      ++malformed;
      continue;
    }
    const std::string name = line.substr(66);
    std::string actual;
    if (!DigestFile(name, &actual)) {
      std::printf("%s: FAILED open or read\n", name.c_str());
      ++unreadable;
      continue;
    }
    bool same = true;
    for (std::size_t i = 0; i < 64; ++i) {
      char c = digest[i];
      if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
      if (c != actual[i]) same = false;
    }
    std::printf("%s: %s\n", name.c_str(), same ? "OK" : "FAILED");
    if (!same) ++failed;
  }
  const bool written = StdoutWritten();
  if (malformed != 0) {
    Error("list", list_path, std::to_string(malformed) + " line(s) are not digest lines");
  }
  if (failed != 0) {
    std::fprintf(stderr, "cfcrypt: WARNING: %d computed digest(s) did NOT match\n", failed);
    status = kExitFailed;
  }
  if (unreadable != 0) {
    std::fprintf(stderr, "cfcrypt: WARNING: %d listed file(s) could not be read\n", unreadable);
  }
  // A file that cannot be read is an I/O error, as in every command.
  if (!written || unreadable != 0 || (malformed != 0 && failed == 0)) status = kExitUsage;
  return status;
}

}  // namespace

int CmdDigest(const std::vector<std::string>& args) {
  std::vector<std::string> files;
  const std::string* text = nullptr;  // --text TEXT
  const std::string* list = nullptr;  // --check LIST
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "-h" || a == "--help") {
      std::fputs(kDigestHelp, stdout);
      return kExitOk;
    }
    if (a == "--text" || a == "--check") {
      if (i + 1 >= args.size()) {
        Error(a == "--text" ? "--text needs a TEXT" : "--check needs a LIST");
        return kExitUsage;
      }
      if (text != nullptr || list != nullptr) {
        Error("--text and --check come once, and not together (see cfcrypt digest --help)");
        return kExitUsage;
      }
      (a == "--text" ? text : list) = &args[++i];
      continue;
    }
    if (a == "--") {
      files.insert(files.end(), args.begin() + static_cast<long>(i) + 1, args.end());
      break;
    }
    if (a.size() > 1 && a[0] == '-') {
      Error("unknown option " + a + " (see cfcrypt digest --help)");
      return kExitUsage;
    }
    files.push_back(a);
  }
  if ((text != nullptr || list != nullptr) && !files.empty()) {
    Error(std::string(text != nullptr ? "--text" : "--check") + " takes no FILE (" + files[0] +
          "; see cfcrypt digest --help)");
    return kExitUsage;
  }
  if (text != nullptr) {
    char out[CF_DIGEST_TEXT_SIZE];
    if (CF_PTOP1(text->c_str(), out) != 1) {
      Error("the text could not be digested");
      return kExitUsage;
    }
    std::printf("%s\n", out);
    return StdoutWritten() ? kExitOk : kExitUsage;
  }
  if (list != nullptr) return CheckList(*list);
  if (files.empty()) files.push_back("-");
  int status = kExitOk;
  for (const std::string& f : files) {
    std::string digest;
    if (!DigestFile(f, &digest)) {
      status = kExitUsage;
      continue;
    }
    std::printf("%s  %s\n", digest.c_str(), f.c_str());
  }
  if (!StdoutWritten()) return kExitUsage;
  return status;
}

}  // namespace cli
