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
#include "frame/digest_text.h"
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
    "prints them, and reports NAME: OK or NAME: FAILED for each.\n"
    "\n"
    "Exit status: 0 all good, 1 a check failed, 2 usage or I/O error.\n";

// Files from this size on show a progress line while they are digested.
constexpr std::uint64_t kProgressBytes = 64u << 20;

// Digests a file by streaming it through the context in pieces, so files of
// any size up to 2 GiB - 1 take constant memory. The result is the text that
// CF_HB gives over the same bytes.
bool DigestFile(const std::string& path, std::string* text) {
  if (path == "-") SetStdinBinary();
  std::FILE* f = path == "-" ? stdin : std::fopen(path.c_str(), "rb");
  if (f == nullptr) {
    Error("data", path, DescribeErrno(errno));
    return false;
  }
  cf::DigestContext ctx;
  std::memset(&ctx, 0, sizeof ctx);
  cf::DigestInit(&ctx);
  ctx.algorithm = cf::kDigestAlgorithmTag;
  static std::uint8_t piece[cf::kDigestMaxPiece];
  std::uint64_t total = 0;
  std::error_code ec;
  const std::uint64_t size = path == "-" ? 0 : std::filesystem::file_size(path, ec);
  Progress progress("digest " + path);
  bool ok = true;
  for (;;) {
    const std::size_t got = std::fread(piece, 1, sizeof piece, f);
    total += got;
    if (size >= kProgressBytes) progress.Update(total, size);
    if (total > 0x7FFFFFFFu) {
      Error("data", path, "file too large (2 GiB or more)");
      ok = false;
      break;
    }
    if (got != 0) cf::DigestUpdate(&ctx, piece, static_cast<std::int16_t>(got));
    if (got < sizeof piece) {
      if (std::ferror(f)) {
        Error("data", path, DescribeErrno(errno == 0 ? EIO : errno));
        ok = false;
      }
      break;
    }
  }
  if (f != stdin) std::fclose(f);
  if (!ok) return false;
  cf::DigestFinal(&ctx);
  char out[cf::kDigestTextSize];
  cf::DigestRenderText(ctx, out);
  *text = out;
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
  std::fflush(stdout);
  if (malformed != 0) {
    Error("list", list_path, std::to_string(malformed) + " line(s) are not digest lines");
  }
  if (failed != 0) {
    std::fprintf(stderr, "cfcrypt: WARNING: %d computed digest(s) did NOT match\n", failed);
    status = kExitFailed;
  }
  if (unreadable != 0) {
    std::fprintf(stderr, "cfcrypt: WARNING: %d listed file(s) could not be read\n", unreadable);
    status = kExitFailed;
  }
  if (malformed != 0 && failed == 0 && unreadable == 0) status = kExitUsage;
  return status;
}

}  // namespace

int CmdDigest(const std::vector<std::string>& args) {
  std::vector<std::string> files;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "-h" || a == "--help") {
      std::fputs(kDigestHelp, stdout);
      return kExitOk;
    }
    if (a == "--text") {
      if (i + 1 >= args.size()) {
        Error("--text needs a TEXT");
        return kExitUsage;
      }
      char out[CF_DIGEST_TEXT_SIZE];
      if (CF_PTOP1(args[i + 1].c_str(), out) != 1) {
        Error("the text could not be digested");
        return kExitUsage;
      }
      std::printf("%s\n", out);
      return kExitOk;
    }
    if (a == "--check") {
      if (i + 1 >= args.size()) {
        Error("--check needs a LIST");
        return kExitUsage;
      }
      return CheckList(args[i + 1]);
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
  if (files.empty()) files.push_back("-");
  int status = kExitOk;
  for (const std::string& f : files) {
    std::string text;
    if (!DigestFile(f, &text)) {
      status = kExitUsage;
      continue;
    }
    std::printf("%s  %s\n", text.c_str(), f.c_str());
  }
  return status;
}

}  // namespace cli
