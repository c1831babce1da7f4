// cfcrypt digest: the library's 64-digit digest text of files, standard
// input or a text, in the layout of sha1sum, and the check of such lists
// (digest -c), whose signature is verified first with --signed.
#include "digest/digest.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "args/options.h"
#include "cfcrypt.h"
#include "commands/commands.h"
#include "digest/digest_text.h"
#include "files/files.h"
#include "formats/digest_list.h"
#include "formats/signed_stream.h"
#include "formats/verify_keys.h"
#include "output/diagnostics.h"
#include "output/json.h"
#include "output/names.h"
#include "output/progress.h"
#include "output/results.h"
#include "sign/record.h"

namespace cli {
namespace {

constexpr const char* kDigestHelp =
    "usage: cfcrypt digest [--tag] [-z] [--json] [FILE...]\n"
    "       cfcrypt digest [-z] [--json] --text TEXT\n"
    "       cfcrypt digest -c|--check [--quiet] [--status] [--strict]\n"
    "                      [--ignore-missing] [-w|--warn] [-z] [--json] [LIST...]\n"
    "       cfcrypt digest -c --signed [--key PUBLIC_KEY]... [--all]\n"
    "                      [--allow-other-lines] [--quiet] [--status] [--strict]\n"
    "                      [--ignore-missing] [-w] [--json] LIST...\n"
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
    "                    are taken from the bytes whose signature verified; a\n"
    "                    LIST must be wholly a digest list, every line a digest\n"
    "                    line, blank, or a comment (# first), or none of its\n"
    "                    files is checked: any other signed file is refused\n"
    "  --key PUBLIC_KEY  with --signed: a public key the list must be signed by\n"
    "                    (any one of them; without --key, the built-in key)\n"
    "  --all             with --signed: every --key must have signed\n"
    "  --allow-other-lines\n"
    "                    with --signed: check the digest lines of a signed file\n"
    "                    that holds other lines too (counted as improperly\n"
    "                    formatted, as without --signed)\n"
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

// ---- Options --------------------------------------------------------------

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
  kAllowOtherLines,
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
    {kAllowOtherLines, 0, "allow-other-lines", nullptr},
};

struct DigestOptions {
  std::vector<std::string> files;  // FILEs, or with --check LISTs
  bool have_text = false;          // --text TEXT
  std::string text;
  bool check = false;
  bool tag = false;
  bool zero = false;  // lines end with NUL, names as they are
  bool json = false;
  // --check only:
  bool quiet = false;
  bool status_only = false;
  bool strict = false;
  bool ignore_missing = false;
  bool warn = false;
  bool check_only_option = false;  // one of the five above was given
  bool is_signed = false;          // --signed: the list's records verified first
  std::vector<std::string> key_paths;
  bool all = false;
  bool allow_other_lines = false;  // a signed file need not be a list

  std::size_t Dashes() const {
    return static_cast<std::size_t>(std::count(files.begin(), files.end(), "-"));
  }
};

using Rule = OptionRule<DigestOptions>;

// The cross-checks of the options, in the order they are made.
constexpr Rule kDigestRules[] = {
    {[](const DigestOptions& o) { return o.have_text && o.check; },
     "--text and --check exclude each other"},
    {[](const DigestOptions& o) { return o.check_only_option && !o.check; },
     "--quiet, --status, --strict, --ignore-missing and --warn go with --check",
     HelpPointer::kBare},
    {[](const DigestOptions& o) { return o.is_signed && !o.check; }, "--signed goes with --check"},
    {[](const DigestOptions& o) { return (!o.key_paths.empty() || o.all) && !o.is_signed; },
     "--key and --all go with --check --signed"},
    {[](const DigestOptions& o) { return o.allow_other_lines && !o.is_signed; },
     "--allow-other-lines goes with --check --signed"},
    {[](const DigestOptions& o) { return o.all && o.key_paths.empty(); },
     "--all needs at least one --key"},
    {[](const DigestOptions& o) { return o.is_signed && o.zero; },
     "--signed reads lines that end in line feeds"},
    {[](const DigestOptions& o) { return o.is_signed && (o.files.empty() || o.Dashes() != 0); },
     "--signed checks LIST files (not standard input): name each LIST"},
    {[](const DigestOptions& o) { return o.tag && o.check; },
     "--tag writes lists; --check reads both layouts"},
};

// Those made once a check's JSON run has begun: a refusal here is reported
// as the check's.
constexpr Rule kDigestJsonRules[] = {
    {[](const DigestOptions& o) { return o.json && (o.tag || o.zero); },
     "--json writes JSON lines; --tag and -z go with digest lines"},
    {[](const DigestOptions& o) { return o.json && o.status_only; },
     "--status prints nothing; --json prints an object per file"},
    {[](const DigestOptions& o) { return o.tag && o.have_text; },
     "--tag names files; --text has none"},
    {[](const DigestOptions& o) { return o.have_text && !o.files.empty(); }, "--text takes no FILE",
     HelpPointer::kShown, [](const DigestOptions& o) -> const std::string& { return o.files[0]; }},
    {[](const DigestOptions& o) { return o.check && o.Dashes() > 1; },
     "standard input (-) can be read only once", HelpPointer::kBare},
};

}  // namespace

const CommandDecl kDigestCommand = {"digest", "digest files or a text; check digest lists",
                                    kDigestHelp, kDigestOptions, CmdDigest};

namespace {

int ParseDigest(const std::vector<std::string>& args, DigestOptions* o) {
  const CommandDecl& cmd = kDigestCommand;
  ParsedArgs parsed;
  const int done = ParseArgs(args, cmd, &parsed);
  if (done >= 0) return done;
  o->files = std::move(parsed.operands);
  for (const GivenOption& g : parsed.options) {
    bool* flag = nullptr;
    switch (g.id) {
      case kText:
        if (o->have_text) return UsageError(cmd, "--text comes once");
        o->have_text = true;
        o->text = g.value;
        break;
      case kCheck:
        o->check = true;
        break;
      case kTag:
        o->tag = true;
        break;
      case kZero:
        o->zero = true;
        break;
      case kJson:
        o->json = true;
        break;
      case kQuiet:
        flag = &o->quiet;
        break;
      case kStatus:
        flag = &o->status_only;
        break;
      case kStrict:
        flag = &o->strict;
        break;
      case kIgnoreMissing:
        flag = &o->ignore_missing;
        break;
      case kWarn:
        flag = &o->warn;
        break;
      case kSigned:
        o->is_signed = true;
        break;
      case kKey:
        o->key_paths.push_back(g.value);
        break;
      case kAll:
        o->all = true;
        break;
      case kAllowOtherLines:
        o->allow_other_lines = true;
        break;
      default:
        break;  // -b, -t: bytes are bytes
    }
    if (flag != nullptr) {
      *flag = true;
      o->check_only_option = true;
    }
  }
  const int refused = CheckRules(cmd, *o, kDigestRules);
  if (refused >= 0) return refused;
  if (o->json && o->check) BeginJsonRun("check");
  return CheckRules(cmd, *o, kDigestJsonRules);
}

// ---- Digests of files and of a text ---------------------------------------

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

// --text TEXT: its digest as CF_PTOP1 gives it.
int DigestText(const DigestOptions& o) {
  char out[CF_DIGEST_TEXT_SIZE];
  if (CF_PTOP1(o.text.c_str(), out) != 1) {
    Error("the text could not be digested");
    return kExitUsage;
  }
  if (o.json) {
    JsonObject j = JsonRecord("digest");
    j.AddNull("file").Add("text", o.text).Add("result", "ok").AddNull("reason").Add("digest", out);
    PrintJson(j);
  } else {
    std::printf("%s%c", out, o.zero ? '\0' : '\n');
  }
  return StdoutFinished() ? kExitOk : kExitUsage;
}

// Each FILE (none: standard input), a line or an object each.
int DigestFiles(const DigestOptions& o) {
  std::vector<std::string> files = o.files;
  if (files.empty()) files.push_back("-");
  int status = kExitOk;
  for (const std::string& f : files) {
    std::string digest;
    if (!DigestFile(f, &digest)) {
      if (o.json) DigestJson(f, nullptr);
      status = kExitUsage;
      continue;
    }
    if (o.json) {
      DigestJson(f, &digest);
      continue;
    }
    std::printf("%s%c", FormatDigestLine(digest, f, o.tag, !o.zero).c_str(), o.zero ? '\0' : '\n');
  }
  if (!StdoutFinished()) return kExitUsage;
  return status;
}

// ---- Checks of lists ------------------------------------------------------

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

void PrintCheck(const DigestOptions& o, const std::string& name, const char* result) {
  if (o.status_only || o.json) return;
  const std::string line = o.zero ? RawResultLine(name, result) : ResultLine(name, result);
  std::printf("%s%c", line.c_str(), o.zero ? '\0' : '\n');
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

// A pipe, named or handed over by the shell (/dev/fd/N): a list may be one.
// A device may not, since it need never end a line (/dev/zero).
bool IsPipe(std::FILE* file) {
  struct stat st;
  return fstat(fileno(file), &st) == 0 && S_ISFIFO(st.st_mode);
}

// Where the lines of one list come from: the open file, or the bytes of a
// signed list whose signature verified, up to where its records start.
struct ListSource {
  InputFile in;
  bool held = false;
  std::string data;
  std::size_t end = 0;
  std::size_t pos = 0;

  bool Next(std::string* line, bool* too_long) {
    return held ? TakeListLine(data, end, &pos, line, too_long)
                : ReadListLine(in.file, line, too_long);
  }
};

// A list that cannot be checked at all: said, in JSON too.
void ListError(const std::string& list_path, const DigestOptions& o, const std::string& words,
               CheckCounts* counts) {
  Error("list", list_path, words);
  if (o.json) ListJson(list_path, words);
  counts->list_error = true;
}

// Opens a list: a regular file, a pipe or standard input.
bool OpenList(const std::string& list_path, const DigestOptions& o, ListSource* source,
              CheckCounts* counts) {
  InputFile& in = source->in;
  if (!OpenInput(list_path, "list", !o.is_signed, &in)) {
    if (o.json) ListJson(list_path, LastErrorWords());
    counts->list_error = true;
    return false;
  }
  if (!in.is_stdin && !in.regular && !IsPipe(in.file)) {
    ListError(list_path, o, kNotRegularWords, counts);
    return false;
  }
  return true;
}

// A comment of a signed list: a line whose first character other than a
// space or a tab is "#". (A digest line starts with a digit, a letter or a
// backslash.)
bool IsCommentLine(const std::string& line) {
  const std::size_t first = line.find_first_not_of(" \t");
  return first != std::string::npos && line[first] == '#';
}

// A signed list is trusted as a list only when it is one: every line of its
// content a digest line, blank or a comment. Anything else that a signer
// signed (a program, a document) may hold a line of a digest's shape that
// whoever influenced its content put there. The number of the first other
// line, or 0 when there is none.
std::size_t FirstOtherLine(const ListSource& source) {
  std::size_t pos = 0;
  std::size_t line_no = 0;
  std::string line;
  bool too_long = false;
  while (TakeListLine(source.data, source.end, &pos, &line, &too_long)) {
    ++line_no;
    DigestLine entry;
    if (too_long) return line_no;
    if (IsCommentLine(line)) continue;
    if (ParseDigestLine(line, &entry) == ListLine::kMalformed) return line_no;
  }
  return 0;
}

// A signed list: read whole, once, and nothing in it is looked at before its
// signature verifies, and then only its content, the bytes before the
// records (which *source then holds).
bool TakeSignedList(const std::string& list_path, const DigestOptions& o, const KeySet& keys,
                    ListSource* source, CheckCounts* counts) {
  std::string words;
  if (!ReadSignedList(source->in.file, &source->data, &words)) {
    ListError(list_path, o, words, counts);
    return false;
  }
  source->in.Close();
  source->held = true;
  SignedStream stream;
  stream.Feed(reinterpret_cast<const std::uint8_t*>(source->data.data()), source->data.size());
  stream.Finish();
  CheckResult r;
  CheckData(&r, Source{nullptr, &stream}, static_cast<std::int64_t>(source->data.size()), keys,
            false);
  if (r.status != cf::kOk && IsSignatureFailure(r.status)) {
    const std::string why = "its signature does not verify (" + r.words +
                            "): the list is refused, and none of its files is checked";
    Error("list", list_path, why);
    if (o.json) {
      JsonObject j = JsonRecord("check");
      j.AddNull("file").Add("result", "failed").Add("reason", why).Add("list", list_path);
      PrintJson(j);
    }
    counts->refused_list = true;
    return false;
  }
  if (r.status != cf::kOk) {
    if (!r.words.empty()) Error("list", list_path, r.words);
    if (o.json) ListJson(list_path, r.words.empty() ? LastErrorWords() : r.words);
    counts->list_error = true;
    return false;
  }
  source->end = static_cast<std::size_t>(r.content_length);
  if (!o.allow_other_lines) {
    if (const std::size_t other = FirstOtherLine(*source)) {
      ListError(list_path, o,
                "is signed, but is not a digest list: line " + std::to_string(other) +
                    " is not a digest line, a blank line or a comment; none of its files is "
                    "checked (--allow-other-lines checks its digest lines all the same)",
                counts);
      return false;
    }
  }
  if (!o.status_only && !o.quiet && !o.json) {
    const std::string who = keys.list.empty()       ? "built-in key"
                            : keys.list.size() == 1 ? KeyName(keys, 0)
                                                    : "public keys";
    std::printf("%s\n", ResultLine(list_path, "signature OK (" + who + ")").c_str());
  }
  return true;
}

// What the lines of one list came to.
struct ListTally {
  int records = 0;  // lines of signature records at the end of an unsigned check
  int good_lines = 0;
  int checked = 0;
  int malformed = 0;
};

// One listed file against its line: its result line, or JSON object.
void CheckEntry(const std::string& list_path, std::size_t line_no, const DigestLine& entry,
                const DigestOptions& o, ListTally* tally, CheckCounts* counts) {
  std::string actual;
  bool missing = false;
  if (!DigestFile(entry.name, &actual, true, o.ignore_missing, &missing)) {
    if (missing) return;
    PrintCheck(o, entry.name, "FAILED open or read");
    if (o.json) CheckJson(list_path, line_no, entry, "error", nullptr, LastErrorWords());
    ++counts->unreadable;
    ++tally->checked;
    return;
  }
  ++tally->checked;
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

// Every line of a list, each listed file checked as it comes.
ListTally CheckLines(const std::string& list_path, const DigestOptions& o, ListSource* source,
                     CheckCounts* counts) {
  ListTally tally;
  std::string line;
  bool too_long = false;
  std::size_t line_no = 0;
  while (source->Next(&line, &too_long)) {
    ++line_no;
    DigestLine entry;
    const ListLine kind = too_long ? ListLine::kMalformed : ParseDigestLine(line, &entry);
    if (kind == ListLine::kBlank || (o.is_signed && IsCommentLine(line))) continue;
    if (!o.is_signed && kind == ListLine::kMalformed && IsRecordLine(line)) {
      ++tally.records;  // told once at the end, unless lines follow it
      continue;
    }
    if (tally.records != 0) {
      // Not the list's trailer after all: improperly formatted lines.
      tally.malformed += tally.records;
      tally.records = 0;
    }
    if (kind == ListLine::kMalformed) {
      ++tally.malformed;
      if (o.warn) {
        Error("list", list_path,
              "line " + std::to_string(line_no) + ": improperly formatted digest line");
      }
      continue;
    }
    ++tally.good_lines;
    CheckEntry(list_path, line_no, entry, o, &tally, counts);
  }
  return tally;
}

// What is said of a list after its lines.
void ListSummary(const std::string& list_path, const DigestOptions& o, const ListTally& tally,
                 CheckCounts* counts) {
  if (tally.records != 0 && !o.status_only) {
    std::fprintf(stderr,
                 "cfcrypt: list %s: ends with %d signature record(s), not verified (digest -c "
                 "--signed verifies them)\n",
                 QuoteName(list_path).c_str(), tally.records);
  }
  counts->malformed += tally.malformed;
  if (tally.malformed != 0 && !o.status_only) {
    std::fprintf(stderr, "cfcrypt: WARNING: list %s: %d line(s) are improperly formatted\n",
                 QuoteName(list_path).c_str(), tally.malformed);
  }
  if (tally.good_lines == 0) {
    ListError(list_path, o, "no properly formatted digest lines", counts);
  } else if (tally.checked == 0) {
    ListError(list_path, o, "no file was checked (every listed file is missing)", counts);
  }
}

void CheckList(const std::string& list_path, const DigestOptions& o, const KeySet& keys,
               CheckCounts* counts) {
  ListSource source;
  if (!OpenList(list_path, o, &source, counts)) return;
  if (o.is_signed && !TakeSignedList(list_path, o, keys, &source, counts)) return;
  const ListTally tally = CheckLines(list_path, o, &source, counts);
  if (!source.held && std::ferror(source.in.file)) {
    ListError(list_path, o, DescribeErrno(errno == 0 ? EIO : errno), counts);
  }
  ListSummary(list_path, o, tally, counts);
}

int CheckLists(const DigestOptions& o) {
  // The key files are read once, before any list, as verify reads them
  // before any file: a refused one is the run's error, not a list's.
  KeySet keys;
  if (o.is_signed && !LoadKeys(o.key_paths, o.all, &keys)) return kExitUsage;
  CheckCounts counts;
  if (o.files.empty()) {
    CheckList("-", o, keys, &counts);
  } else {
    for (const std::string& l : o.files) CheckList(l, o, keys, &counts);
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

}  // namespace

int CmdDigest(const std::vector<std::string>& args) {
  if (AsksForJson(args)) BeginJsonRun("digest");
  DigestOptions o;
  const int parsed = ParseDigest(args, &o);
  if (parsed >= 0) return parsed;
  if (o.have_text) return DigestText(o);
  if (o.check) return CheckLists(o);
  return DigestFiles(o);
}

}  // namespace cli
