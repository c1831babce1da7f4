// cfcrypt digest: the library's 64-digit digest text of files, standard
// input or a text, in the layout of sha1sum, and the check of such lists.
#include <sys/stat.h>

#include <algorithm>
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
#include "digest_list.h"
#include "files.h"
#include "json.h"
#include "names.h"
#include "options.h"
#include "sign/record.h"
#include "stdin_mode.h"

namespace cli {
namespace {

constexpr const char* kDigestHelp =
    "usage: cfcrypt digest [--tag] [-z] [--json] [FILE...]\n"
    "       cfcrypt digest [-z] [--json] --text TEXT\n"
    "       cfcrypt digest -c|--check [--quiet] [--status] [--strict]\n"
    "                      [--ignore-missing] [-w|--warn] [-z] [--json] [LIST...]\n"
    "       cfcrypt digest -c --signed [--key PUBLIC_KEY]... [--all] [--quiet]\n"
    "                      [--status] [--strict] [--ignore-missing] [-w] [--json]\n"
    "                      LIST...\n"
    "\n"
    "Prints the 64-digit digest text of each FILE (as CF_HB gives it) and the\n"
    "file's name, one line per file, as sha1sum lays them out: a name holding a\n"
    "backslash, a line break or another control character is escaped (\\\\, \\n,\n"
    "\\r, \\xHH) and its line starts with a backslash. With no FILE, or with -,\n"
    "reads standard input; a pipe named as FILE is read as a stream. --text\n"
    "digests TEXT as CF_PTOP1 does (an empty TEXT selects the default text).\n"
    "\n"
    "  --tag        BSD-style lines, CF_HB (NAME) = DIGEST\n"
    "  -z, --zero   end each output line with a NUL byte, not a line feed, and\n"
    "               write names as they are (not escaped)\n"
    "  --json       one JSON object per file (or listed file, with --check)\n"
    "               instead of the lines; see cfcrypt(1), JSON OUTPUT\n"
    "  -b, --binary, -t\n"
    "               accepted as sha1sum takes them, and change nothing: files\n"
    "               are always read as bytes (--text is digest's TEXT option)\n"
    "\n"
    "--check reads digest lists (none, or -, is standard input), in either\n"
    "layout, and reports NAME: OK or NAME: FAILED for each listed file, reading\n"
    "escaped names back; a listed file must be a regular file (a listed pipe is\n"
    "not waited on).\n"
    "  --quiet           print no OK lines\n"
    "  --status          print nothing; the exit status tells\n"
    "  --strict          an improperly formatted line is an error (exit 2)\n"
    "  --ignore-missing  a listed file that does not exist is passed over\n"
    "  -w, --warn        warn of each improperly formatted line (list and line)\n"
    "  --signed          each LIST is a signed list (cfcrypt sign-file LIST): its\n"
    "                    signature records are verified first, as verify checks\n"
    "                    a file, and only then are its files checked; a LIST\n"
    "                    whose signature does not verify is refused whole; it\n"
    "                    is read once, whole (64 MiB at most), and its files\n"
    "                    are taken from the bytes whose signature verified\n"
    "  --key PUBLIC_KEY  with --signed: a public key the list must be signed by\n"
    "                    (any one of them; without --key, the built-in key)\n"
    "  --all             with --signed: every --key must have signed\n"
    "A list with no properly formatted line, or whose every file was passed\n"
    "over, fails. A list that ends with signature records but is checked\n"
    "without --signed is said to, once; its records are not verified then.\n"
    "Options may stand anywhere; after --, every argument is a FILE or LIST.\n"
    "\n"
    "Exit status (the same for every cfcrypt command): 0 success, 1 a digest\n"
    "that did not match or a list whose signature did not verify, 2 usage,\n"
    "input or I/O error: a FILE, LIST or listed\n"
    "file that cannot be read (2 wins over 1), a list without a properly\n"
    "formatted line, an improperly formatted line under --strict, or standard\n"
    "output that cannot be written. sha1sum exits 1 for all of these.\n";

// Files from this size on show a progress line while they are digested.
constexpr std::uint64_t kProgressBytes = 64u << 20;

// Digests a file by streaming it through the context in pieces, so files of
// any size up to 2 GiB - 1 take constant memory. The result is the text that
// CF_HB gives over the same bytes.
// A pipe or device named as a FILE is read as a stream, as sha1sum reads
// it; a file named in a list must be a regular file (a list could name a
// FIFO that no one writes, and the check would wait forever).
bool DigestFile(const std::string& path, std::string* text, bool listed = false,
                bool ignore_missing = false, bool* missing = nullptr) {
  InputFile in;
  if (missing != nullptr) *missing = false;
  if (ignore_missing && path != "-") {
    FileKind kind = FileKind::kOther;
    int e = 0;
    if (!ProbeFile(path, &kind, &e) && e == ENOENT) {
      *missing = true;
      return false;
    }
  }
  if (!OpenInput(path, "data", !listed || path == "-", &in)) return false;
  cf::DigestContext ctx;
  cf::DigestStart(&ctx);
  static std::uint8_t piece[cf::kDigestMaxPiece];
  std::uint64_t total = 0;
  // Pipes and devices have no size: no progress line then.
  const std::uint64_t size = in.regular ? in.size : 0;
  Progress progress("digest " + QuoteName(path), true);
  bool ok = true;
  for (;;) {
    const std::size_t got = std::fread(piece, 1, sizeof piece, in.file);
    total += got;
    if (size >= kProgressBytes) progress.Update(total, size);
    if (total > kMaxFileSize) {
      progress.Done();
      Error("data", path, kTooLargeWords);
      ok = false;
      break;
    }
    if (got != 0) cf::DigestUpdate(&ctx, piece, static_cast<std::int16_t>(got));
    if (got < sizeof piece) {
      if (std::ferror(in.file)) {
        progress.Done();
        Error("data", path, DescribeErrno(errno == 0 ? EIO : errno));
        ok = false;
      } else if (in.regular && total < size) {
        progress.Done();
        Error("data", path, kShrankWords);
        ok = false;
      }
      break;
    }
  }
  progress.Done();
  if (!ok) return false;
  cf::DigestFinal(&ctx);
  char out[cf::kDigestTextSize];
  cf::DigestRenderText(ctx, out);
  *text = out;
  return true;
}

struct CheckOptions {
  bool is_signed = false;  // --signed: the list's records verified first
  std::vector<std::string> key_paths;
  bool all = false;
  bool quiet = false;
  bool status_only = false;
  bool strict = false;
  bool ignore_missing = false;
  bool warn = false;
  bool zero = false;  // lines end with NUL, names as they are
  bool json = false;
};

struct CheckCounts {
  int failed = 0;
  int unreadable = 0;
  int malformed = 0;
  bool list_error = false;
  bool refused_list = false;  // a signed list whose signature did not verify
};

// One listed file's result as a JSON object: result ok, failed or error.
void CheckJson(const std::string& list, std::size_t line, const DigestLine& entry,
               const char* result, const std::string* actual, const std::string& reason) {
  JsonObject j = JsonRecord("check");
  j.Add("file", entry.name).Add("result", result);
  if (reason.empty()) {
    j.AddNull("reason");
  } else {
    j.Add("reason", reason);
  }
  j.Add("list", list).Add("line", static_cast<std::int64_t>(line)).Add("expected", entry.digest);
  if (actual != nullptr) {
    j.Add("digest", *actual);
  } else {
    j.AddNull("digest");
  }
  PrintJson(j);
}

// A list that could not be checked as a whole, as a JSON object.
void ListJson(const std::string& list, const std::string& reason) {
  JsonObject j = JsonRecord("check");
  j.AddNull("file").Add("result", "error").Add("reason", reason).Add("list", list);
  PrintJson(j);
}

// A line that is a signature record of the list itself, after the line break
// its opening marker brings: "; ", the key id and the signature text, AD AD.
bool IsRecordLine(const std::string& line) {
  return line.size() == static_cast<std::size_t>(cf::kRecordSize) - 2 && line[0] == ';' &&
         line[1] == ' ' && static_cast<unsigned char>(line[line.size() - 2]) == 0xAD &&
         static_cast<unsigned char>(line[line.size() - 1]) == 0xAD;
}

void PrintCheck(const CheckOptions& o, const std::string& name, const char* result) {
  if (o.status_only || o.json) return;
  const EscapedName e = o.zero ? EscapedName{name, false} : EscapeName(name);
  std::printf("%s%s: %s%c", e.escaped ? "\\" : "", e.text.c_str(), result, o.zero ? '\0' : '\n');
}

// A signed list is read whole, once, and its lines are taken from the bytes
// whose signature verified: a list rewritten while it is checked can then
// only be checked as it was signed.
constexpr std::size_t kMaxSignedList = 64u << 20;

// Reads an open list whole into *data (at most kMaxSignedList bytes); false
// with *words when it cannot.
bool ReadSignedList(std::FILE* file, std::string* data, std::string* words) {
  char piece[64 * 1024];
  for (;;) {
    const std::size_t n = std::fread(piece, 1, sizeof piece, file);
    if (data->size() + n > kMaxSignedList) {
      *words = "too large for --signed (a signed list is read whole, and may hold at most " +
               std::to_string(kMaxSignedList >> 20) + " MiB)";
      return false;
    }
    data->append(piece, n);
    if (n < sizeof piece) break;
  }
  if (std::ferror(file)) {
    *words = DescribeErrno(errno == 0 ? EIO : errno);
    return false;
  }
  return true;
}

// The next line of a list held in memory, from *pos up to end, as
// ReadListLine reads one from a file.
bool TakeListLine(const std::string& data, std::size_t end, std::size_t* pos, std::string* line,
                  bool* too_long) {
  line->clear();
  *too_long = false;
  if (*pos >= end) return false;
  const std::size_t stop = data.find('\n', *pos);
  const std::size_t line_end = stop == std::string::npos || stop > end ? end : stop;
  const std::size_t n = line_end - *pos;
  if (n > kMaxListLine) {
    *too_long = true;
    line->assign(data, *pos, kMaxListLine);
  } else {
    line->assign(data, *pos, n);
    if (!line->empty() && line->back() == '\r') line->pop_back();
  }
  *pos = line_end < end ? line_end + 1 : end;
  return true;
}

// Checks one list, read line by line.
// A pipe, named or handed over by the shell (/dev/fd/N): a list may be one.
// A device may not, since it need never end a line (/dev/zero).
bool IsPipe(std::FILE* file) {
  struct stat st;
  return fstat(fileno(file), &st) == 0 && S_ISFIFO(st.st_mode);
}

void CheckList(const std::string& list_path, const CheckOptions& o, CheckCounts* counts) {
  InputFile in;
  if (!OpenInput(list_path, "list", !o.is_signed, &in)) {
    if (o.json) ListJson(list_path, LastErrorWords());
    counts->list_error = true;
    return;
  }
  if (!in.is_stdin && !in.regular && !IsPipe(in.file)) {
    Error("list", list_path, kNotRegularWords);
    if (o.json) ListJson(list_path, kNotRegularWords);
    counts->list_error = true;
    return;
  }
  // A signed list: nothing in it is looked at before its signature verifies,
  // and then only its content, the bytes before the records.
  std::string signed_data;
  std::size_t content_end = 0;
  std::size_t pos = 0;
  if (o.is_signed) {
    std::string words;
    if (!ReadSignedList(in.file, &signed_data, &words)) {
      Error("list", list_path, words);
      if (o.json) ListJson(list_path, words);
      counts->list_error = true;
      return;
    }
    in.Close();
    std::int32_t content = -1;
    const int verified = VerifySignedList(signed_data, &content, &words);
    if (verified == kExitFailed) {
      const std::string why = "its signature does not verify (" + words +
                              "): the list is refused, and none of its files is checked";
      Error("list", list_path, why);
      if (o.json) {
        JsonObject j = JsonRecord("check");
        j.AddNull("file").Add("result", "failed").Add("reason", why).Add("list", list_path);
        PrintJson(j);
      }
      counts->refused_list = true;
      return;
    }
    if (verified != kExitOk) {
      if (!words.empty()) Error("list", list_path, words);
      if (o.json) ListJson(list_path, words.empty() ? LastErrorWords() : words);
      counts->list_error = true;
      return;
    }
    content_end = static_cast<std::size_t>(content);
    if (!o.status_only && !o.quiet && !o.json) {
      const EscapedName e = EscapeName(list_path);
      std::printf("%s%s: signature OK (%s)\n", e.escaped ? "\\" : "", e.text.c_str(),
                  words.c_str());
    }
  }
  std::string line;
  int records = 0;  // lines of signature records, at the end of an unsigned check
  bool too_long = false;
  std::size_t line_no = 0;
  int good_lines = 0;
  int checked = 0;
  int malformed = 0;
  for (;;) {
    const bool more = o.is_signed ? TakeListLine(signed_data, content_end, &pos, &line, &too_long)
                                  : ReadListLine(in.file, &line, &too_long);
    if (!more) break;
    ++line_no;
    DigestLine entry;
    const ListLine kind = too_long ? ListLine::kMalformed : ParseDigestLine(line, &entry);
    if (kind == ListLine::kBlank) continue;
    if (!o.is_signed && kind == ListLine::kMalformed && IsRecordLine(line)) {
      ++records;  // told once at the end, unless lines follow it
      continue;
    }
    if (records != 0) {
      // Not the list's trailer after all: improperly formatted lines.
      malformed += records;
      records = 0;
    }
    if (kind == ListLine::kMalformed) {
      ++malformed;
      if (o.warn) {
        Error("list", list_path,
              "line " + std::to_string(line_no) + ": improperly formatted digest line");
      }
      continue;
    }
    ++good_lines;
    std::string actual;
    bool missing = false;
    if (!DigestFile(entry.name, &actual, true, o.ignore_missing, &missing)) {
      if (missing) continue;
      PrintCheck(o, entry.name, "FAILED open or read");
      if (o.json) CheckJson(list_path, line_no, entry, "error", nullptr, LastErrorWords());
      ++counts->unreadable;
      ++checked;
      continue;
    }
    ++checked;
    const bool same = actual == entry.digest;
    if (!same || !o.quiet) {
      PrintCheck(o, entry.name, same ? "OK" : "FAILED");
      if (o.json) {
        CheckJson(list_path, line_no, entry, same ? "ok" : "failed", &actual,
                  same ? std::string() : "the computed digest does not match the list's");
      }
    }
    if (!same) ++counts->failed;
  }
  if (!o.is_signed && std::ferror(in.file)) {
    Error("list", list_path, DescribeErrno(errno == 0 ? EIO : errno));
    if (o.json) ListJson(list_path, LastErrorWords());
    counts->list_error = true;
  }
  if (records != 0 && !o.status_only) {
    std::fprintf(stderr,
                 "cfcrypt: list %s: ends with %d signature record(s), not verified (digest -c "
                 "--signed verifies them)\n",
                 QuoteName(list_path).c_str(), records);
  }
  counts->malformed += malformed;
  if (malformed != 0 && !o.status_only) {
    std::fprintf(stderr, "cfcrypt: WARNING: list %s: %d line(s) are improperly formatted\n",
                 QuoteName(list_path).c_str(), malformed);
  }
  if (good_lines == 0) {
    Error("list", list_path, "no properly formatted digest lines");
    if (o.json) ListJson(list_path, LastErrorWords());
    counts->list_error = true;
  } else if (checked == 0) {
    Error("list", list_path, "no file was checked (every listed file is missing)");
    if (o.json) ListJson(list_path, LastErrorWords());
    counts->list_error = true;
  }
}

int CheckLists(const std::vector<std::string>& lists, const CheckOptions& o) {
  // The key files are read once, before any list, as verify reads them
  // before any file: a refused one is the run's error, not a list's.
  if (o.is_signed && !LoadListKeys(o.key_paths, o.all)) return kExitUsage;
  CheckCounts counts;
  if (lists.empty()) {
    CheckList("-", o, &counts);
  } else {
    for (const std::string& l : lists) CheckList(l, o, &counts);
  }
  const bool written = StdoutFinished();
  if (counts.failed != 0 && !o.status_only) {
    std::fprintf(stderr, "cfcrypt: WARNING: %d computed digest(s) did NOT match\n", counts.failed);
  }
  if (counts.unreadable != 0 && !o.status_only) {
    std::fprintf(stderr, "cfcrypt: WARNING: %d listed file(s) could not be read\n",
                 counts.unreadable);
  }
  // A file that cannot be read is an I/O error, as in every command.
  if (!written || counts.unreadable != 0 || counts.list_error ||
      (o.strict && counts.malformed != 0)) {
    return kExitUsage;
  }
  return counts.failed != 0 || counts.refused_list ? kExitFailed : kExitOk;
}

enum {
  kCheck = 1,
  kQuiet,
  kStatus,
  kStrict,
  kIgnoreMissing,
  kWarn,
  kText,
  kTag,
  kZero,
  kBinary,
  kTextMode,
  kJson,
  kSigned,
  kKey,
  kAll,
};

constexpr OptionDecl kDigestOptions[] = {
    {kCheck, 'c', "check", nullptr},
    {kQuiet, 0, "quiet", nullptr},
    {kStatus, 0, "status", nullptr},
    {kStrict, 0, "strict", nullptr},
    {kIgnoreMissing, 0, "ignore-missing", nullptr},
    {kWarn, 'w', "warn", nullptr},
    {kText, 0, "text", "TEXT"},
    {kTag, 0, "tag", nullptr},
    {kZero, 'z', "zero", nullptr},
    {kBinary, 'b', "binary", nullptr},
    {kTextMode, 't', nullptr, nullptr},
    {kJson, 0, "json", nullptr},
    {kSigned, 0, "signed", nullptr},
    {kKey, 0, "key", "PUBLIC_KEY"},
    {kAll, 0, "all", nullptr},
};

}  // namespace

const CommandDecl kDigestCommand = {"digest", "digest files or a text; check digest lists",
                                    kDigestHelp, kDigestOptions, CmdDigest};

// One file's digest (or why there is none) as a JSON object.
void DigestJson(const std::string& file, const std::string* digest) {
  JsonObject j = JsonRecord("digest");
  j.Add("file", file);
  if (digest != nullptr) {
    j.Add("result", "ok").AddNull("reason").Add("digest", *digest);
  } else {
    j.Add("result", "error").Add("reason", LastErrorWords()).AddNull("digest");
  }
  PrintJson(j);
}

int CmdDigest(const std::vector<std::string>& args) {
  if (AsksForJson(args)) BeginJsonRun("digest");
  const CommandDecl& cmd = kDigestCommand;
  ParsedArgs parsed;
  const int done = ParseArgs(args, cmd, &parsed);
  if (done >= 0) return done;
  std::vector<std::string>& files = parsed.operands;
  const std::string* text = nullptr;  // --text TEXT
  bool check = false;
  bool tag = false;
  CheckOptions co;
  bool check_only_option = false;  // an option that only --check takes
  for (const GivenOption& g : parsed.options) {
    bool* flag = nullptr;
    switch (g.id) {
      case kText:
        if (text != nullptr) return UsageError(cmd, "--text comes once");
        text = &g.value;
        break;
      case kCheck:
        check = true;
        break;
      case kTag:
        tag = true;
        break;
      case kZero:
        co.zero = true;
        break;
      case kJson:
        co.json = true;
        break;
      case kQuiet:
        flag = &co.quiet;
        break;
      case kStatus:
        flag = &co.status_only;
        break;
      case kStrict:
        flag = &co.strict;
        break;
      case kIgnoreMissing:
        flag = &co.ignore_missing;
        break;
      case kWarn:
        flag = &co.warn;
        break;
      case kSigned:
        co.is_signed = true;
        break;
      case kKey:
        co.key_paths.push_back(g.value);
        break;
      case kAll:
        co.all = true;
        break;
      default:
        break;  // -b, -t: bytes are bytes
    }
    if (flag != nullptr) {
      *flag = true;
      check_only_option = true;
    }
  }
  if (text != nullptr && check) return UsageError(cmd, "--text and --check exclude each other");
  if (check_only_option && !check) {
    Error("--quiet, --status, --strict, --ignore-missing and --warn go with --check");
    return kExitUsage;
  }
  if (co.is_signed && !check) return UsageError(cmd, "--signed goes with --check");
  if ((!co.key_paths.empty() || co.all) && !co.is_signed) {
    return UsageError(cmd, "--key and --all go with --check --signed");
  }
  if (co.all && co.key_paths.empty()) return UsageError(cmd, "--all needs at least one --key");
  if (co.is_signed && co.zero)
    return UsageError(cmd, "--signed reads lines that end in line feeds");
  if (co.is_signed && (files.empty() || std::count(files.begin(), files.end(), "-") != 0)) {
    return UsageError(cmd, "--signed checks LIST files (not standard input): name each LIST");
  }
  if (tag && check) return UsageError(cmd, "--tag writes lists; --check reads both layouts");
  if (co.json && check) BeginJsonRun("check");
  if (co.json && (tag || co.zero)) {
    return UsageError(cmd, "--json writes JSON lines; --tag and -z go with digest lines");
  }
  if (co.json && co.status_only) {
    return UsageError(cmd, "--status prints nothing; --json prints an object per file");
  }
  if (tag && text != nullptr) return UsageError(cmd, "--tag names files; --text has none");
  if (text != nullptr && !files.empty()) {
    return UsageError(cmd, "--text takes no FILE (" + QuoteName(files[0]) + ")");
  }
  if (text != nullptr) {
    char out[CF_DIGEST_TEXT_SIZE];
    if (CF_PTOP1(text->c_str(), out) != 1) {
      Error("the text could not be digested");
      return kExitUsage;
    }
    if (co.json) {
      JsonObject j = JsonRecord("digest");
      j.AddNull("file").Add("text", *text).Add("result", "ok").AddNull("reason").Add("digest", out);
      PrintJson(j);
    } else {
      std::printf("%s%c", out, co.zero ? '\0' : '\n');
    }
    return StdoutFinished() ? kExitOk : kExitUsage;
  }
  if (check) {
    if (std::count(files.begin(), files.end(), "-") > 1) {
      Error("standard input (-) can be read only once");
      return kExitUsage;
    }
    return CheckLists(files, co);
  }
  if (files.empty()) files.push_back("-");
  int status = kExitOk;
  for (const std::string& f : files) {
    std::string digest;
    if (!DigestFile(f, &digest)) {
      if (co.json) DigestJson(f, nullptr);
      status = kExitUsage;
      continue;
    }
    if (co.json) {
      DigestJson(f, &digest);
      continue;
    }
    std::printf("%s%c", FormatDigestLine(digest, f, tag, !co.zero).c_str(), co.zero ? '\0' : '\n');
  }
  if (!StdoutFinished()) return kExitUsage;
  return status;
}

}  // namespace cli
