// cfcrypt verify: checks that files carry a valid signature, of the library's
// built-in verification key (as CF_CFS checks them) or of public keys named
// on the command line, and says why when one does not.
//
// The run, step by step (CmdVerify at the end of this file):
//   ParseVerify   the options and their cross-checks
//   LoadKeys      every public key file read and checked once, before any
//                 data (formats/verify_keys.h)
//   CollectItems  the files named, the files of each folder walked with -r
//                 (WalkInto), standard input and a text with its signature
//                 streamed through the digest up front
//   RunInOrder    each item checked on a thread of its own (CheckItem): a
//                 file is streamed through cf::VerifyFileWith, which keeps no
//                 state and may run on several threads at once, so a file is
//                 never held whole
//   PrintResult   one result line (or JSON object) per item, printed by the
//                 main thread in the order of the list, whatever order the
//                 threads finish in
//   PrintSummary  the counts on standard error, and the exit status
#include "sign/verify.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "args/options.h"
#include "commands/commands.h"
#include "common/file_io.h"
#include "files/exclude.h"
#include "files/files.h"
#include "files/walk.h"
#include "formats/detached.h"
#include "formats/signed_stream.h"
#include "formats/verify_keys.h"
#include "issuer/fingerprint.h"
#include "mp/params.h"
#include "output/diagnostics.h"
#include "output/json.h"
#include "output/names.h"
#include "output/progress.h"
#include "output/results.h"
#include "output/streams.h"
#include "output/verify_words.h"
#include "run/in_order.h"
#include "sign/record.h"

namespace cli {
namespace {

constexpr const char* kVerifyHelp =
    "usage: cfcrypt verify [--key PUBLIC_KEY]... [--all] [-q] [-v] [--json] [-r]\n"
    "                      [--exclude GLOB]... [--allow-unsigned] [-j N] FILE|DIR...\n"
    "       cfcrypt verify (--text TEXT | --text-file FILE) --signature SIG\n"
    "                      [--key PUBLIC_KEY]... [--all] [-q] [-v] [--json]\n"
    "\n"
    "Checks that each FILE ends with a valid signature record and prints\n"
    "NAME: OK or NAME: FAILED (the reason) for it, one line per file, in the\n"
    "order of the arguments (the files of a folder in sorted order). Names are\n"
    "written as digest writes them: one holding a backslash, a line break or\n"
    "another control character is escaped, and its line starts with \"\\\".\n"
    "\n"
    "Without --key a signature of the library's built-in verification key is\n"
    "needed, as CF_CFS checks it. With --key, a good signature of any one of\n"
    "the public keys given suffices; with --all every one of them must have\n"
    "signed. A public key file holds one public key record, in binary form or\n"
    "in text form behind \"0001\" or \"0002\" (a line break after the text is\n"
    "fine); the key files are checked before any FILE is read.\n"
    "\n"
    "With --text or --text-file, checks a detached signature of a text instead:\n"
    "SIG is a file (or - for standard input) holding the signature in any form\n"
    "cfcrypt sign prints (escaped, --hex or --raw). The result line names the\n"
    "text file, or reads \"text: OK\" for --text. The words and exit codes are\n"
    "those of files.\n"
    "\n"
    "  --key PUBLIC_KEY  a public key record file; may be given several times\n"
    "  --all             every --key must have signed, not just one of them\n"
    "  -q, --quiet       print only the files that failed\n"
    "  -v, --verbose     name the key that matched and its fingerprint, and the\n"
    "                    links and special files a folder walk leaves out\n"
    "  --json            one JSON object per file instead of the result lines\n"
    "  -r, --recursive   verify the files in folders and their subfolders\n"
    "  --exclude GLOB    with -r, leave out the files and folders that GLOB\n"
    "                    matches below each DIR; may be given several times\n"
    "  --allow-unsigned  a file without any signature record is reported as\n"
    "                    NAME: UNSIGNED and does not fail the run\n"
    "  -j, --jobs N      verify on N threads (default: the number of cores)\n"
    "  -                 as FILE: the signed data on standard input\n"
    "\n"
    "GLOB is matched as rsync and tar match it, against the path below DIR\n"
    "with \"/\" between its parts: * and ? stay within a part, ** crosses\n"
    "them, [...] is a set. A GLOB without \"/\" matches a file or folder name at\n"
    "any depth (\"*.txt\", \"build\"); one with \"/\" the path from DIR down\n"
    "(\"docs/*.md\", \"/README\"); a trailing \"/\" matches folders only. A\n"
    "folder left out is left out with everything in it. FILEs named on the\n"
    "command line are never left out.\n"
    "\n"
    "With --allow-unsigned, a release folder can mix signed files with plain\n"
    "ones: a file that ends with no signature record at all (or is empty) is\n"
    "listed as UNSIGNED (not with -q) and counted in a note, and the exit\n"
    "status is that of the other files. A file with records of other keys\n"
    "only, or a bad signature, still fails.\n"
    "\n"
    "Only regular files are read: a pipe, a device or a socket named as FILE is\n"
    "refused (\"not a regular file\"), and one met in a folder is left out.\n"
    "With many files, a progress line shows on standard error when it is a\n"
    "terminal.\n"
    "\n"
    "Exit status: 0 every file verified (or, with --allow-unsigned, was not\n"
    "signed at all), 1 a signature failed, 2 usage error, a\n"
    "bad public key file, a file that could not be read or examined, or a\n"
    "folder that could not be listed (2 wins over 1).\n";

// ---- Options --------------------------------------------------------------

enum {
  kKey = 1,
  kAll,
  kQuiet,
  kVerbose,
  kJson,
  kRecursive,
  kJobs,
  kText,
  kTextFile,
  kSignature,
  kExclude,
  kAllowUnsigned,
};

constexpr OptionDecl kVerifyOptions[] = {
    {kKey, 0, "key", "PUBLIC_KEY"},      {kAll, 0, "all", nullptr},
    {kQuiet, 'q', "quiet", nullptr},     {kVerbose, 'v', "verbose", nullptr},
    {kJson, 0, "json", nullptr},         {kRecursive, 'r', "recursive", nullptr},
    {kJobs, 'j', "jobs", "N"},           {kText, 0, "text", "TEXT"},
    {kTextFile, 0, "text-file", "FILE"}, {kSignature, 0, "signature", "SIG"},
    {kExclude, 0, "exclude", "GLOB"},    {kAllowUnsigned, 0, "allow-unsigned", nullptr},
};

struct VerifyOptions {
  std::vector<std::string> key_paths;
  bool all = false;
  bool quiet = false;
  bool recursive = false;
  bool verbose = false;
  bool json = false;
  std::vector<std::string> excludes;  // --exclude, for -r
  bool allow_unsigned = false;
  unsigned jobs = 0;  // 0: one per core
  std::vector<std::string> operands;
  // Detached signature of a text:
  bool have_text = false;
  std::string text;       // --text
  std::string text_file;  // --text-file
  std::string signature;  // --signature

  // Standard input among the files, key files and the text's files.
  std::size_t Dashes() const {
    return static_cast<std::size_t>(std::count(operands.begin(), operands.end(), "-") +
                                    std::count(key_paths.begin(), key_paths.end(), "-")) +
           (signature == "-" ? 1 : 0) + (text_file == "-" ? 1 : 0);
  }
};

using Rule = OptionRule<VerifyOptions>;
constexpr HelpPointer kBare = HelpPointer::kBare;

// The cross-checks of the options, in the order they are made.
constexpr Rule kVerifyRules[] = {
    {[](const VerifyOptions& o) { return o.have_text && o.signature.empty(); },
     "--text and --text-file need --signature SIG", kBare},
    {[](const VerifyOptions& o) { return !o.have_text && !o.signature.empty(); },
     "--signature needs --text TEXT or --text-file FILE", kBare},
    {[](const VerifyOptions& o) { return o.have_text && !o.operands.empty(); },
     "a text's signature is checked alone: no FILE beside --text", kBare,
     [](const VerifyOptions& o) -> const std::string& { return o.operands[0]; }},
    {[](const VerifyOptions& o) { return o.have_text && o.recursive; },
     "-r takes folders; --text takes none", kBare},
    {[](const VerifyOptions& o) { return o.have_text && !o.excludes.empty(); },
     "--exclude leaves out files of folders; --text takes none", kBare},
    {[](const VerifyOptions& o) { return !o.have_text && o.operands.empty(); },
     "verify needs at least one FILE or DIR"},
    {[](const VerifyOptions& o) { return !o.excludes.empty() && !o.recursive; },
     "--exclude goes with -r: it leaves out files that a folder walk finds", kBare},
    {[](const VerifyOptions& o) { return o.all && o.key_paths.empty(); },
     "--all needs at least one --key PUBLIC_KEY", kBare},
    {[](const VerifyOptions& o) { return o.Dashes() > 1; },
     "standard input (-) can be read only once", kBare},
};

}  // namespace

const CommandDecl kVerifyCommand = {"verify",
                                    "check signatures of files or texts against public keys",
                                    kVerifyHelp, kVerifyOptions, CmdVerify};

namespace {

// Fills *o from args. Returns -1 to go on, else the exit status to return
// (help printed, or the problem reported).
int ParseVerify(const std::vector<std::string>& args, VerifyOptions* o) {
  const CommandDecl& cmd = kVerifyCommand;
  ParsedArgs parsed;
  const int done = ParseArgs(args, cmd, &parsed);
  if (done >= 0) return done;
  o->operands = std::move(parsed.operands);
  for (const GivenOption& g : parsed.options) {
    switch (g.id) {
      case kKey:
        o->key_paths.push_back(g.value);
        break;
      case kAll:
        o->all = true;
        break;
      case kQuiet:
        o->quiet = true;
        break;
      case kVerbose:
        o->verbose = true;
        break;
      case kJson:
        o->json = true;
        break;
      case kRecursive:
        o->recursive = true;
        break;
      case kExclude:
        if (g.value.empty()) return BadValue(cmd, g, "a pattern (GLOB)");
        o->excludes.push_back(g.value);
        break;
      case kAllowUnsigned:
        o->allow_unsigned = true;
        break;
      case kJobs:
        if (!ParseJobs(g.value, &o->jobs)) {
          return BadValue(cmd, g, "a number of threads from 1 to " + std::to_string(kMaxJobs));
        }
        break;
      case kSignature:
        if (!o->signature.empty()) return UsageError(cmd, "--signature comes once");
        o->signature = g.value;
        break;
      case kText:
      case kTextFile:
        if (o->have_text)
          return UsageError(cmd, "--text and --text-file come once, and not together");
        o->have_text = true;
        (g.id == kText ? o->text : o->text_file) = g.value;
        break;
      default:
        break;
    }
  }
  return CheckRules(cmd, *o, kVerifyRules);
}

// ---- Items ----------------------------------------------------------------

// From this many files on, a progress line is shown (on a terminal).
constexpr std::size_t kProgressFiles = 16;

struct Item {
  std::string name;
  bool from_stdin = false;
  // Standard input, or a text with its signature: streamed through the
  // digest up front, holding back only what may be its trailer.
  std::unique_ptr<SignedStream> stream;
  cf::Status read_status = cf::kOk;  // of standard input, read up front
  std::string read_words;            // ... and why it failed, as said when it was read
  // Found by -r under a temporary's name, and no live run holds it: refused
  // unread, since no run will rename it into place.
  bool unheld_temporary = false;
  bool show_bytes = false;  // the only file: a progress line while it is read
  CheckResult result;
};

constexpr char kMarker[] = "\r\n; ";

// The signed data of a text and its detached signature, as one item.
bool TextItem(const VerifyOptions& o, Item* item) {
  item->from_stdin = true;
  item->name = o.text_file.empty() ? "text" : o.text_file;
  std::vector<std::uint8_t> sig_bytes;
  if (!ReadWholeFile(o.signature, "signature", &sig_bytes, 1024,
                     "a signature text has at most 1024")) {
    return false;
  }
  std::string detached;
  std::string why;
  if (!ParseDetachedSignature(sig_bytes, &detached, &why)) {
    Error("signature", o.signature, why);
    return false;
  }
  item->stream = std::make_unique<SignedStream>();
  SignedStream& data = *item->stream;
  if (o.text_file.empty()) {
    data.Feed(reinterpret_cast<const std::uint8_t*>(o.text.data()), o.text.size());
  } else if (!StreamInputFile(o.text_file, "text", &data)) {
    return false;
  }
  if (data.size() == 0) {
    Error(o.text_file.empty() ? "the text is empty (a signature of the default text is checked "
                                "with --text ']~-~[')"
                              : "text " + QuoteName(o.text_file) + " is empty");
    return false;
  }
  data.Feed(reinterpret_cast<const std::uint8_t*>(kMarker), 4);
  data.Feed(reinterpret_cast<const std::uint8_t*>(detached.data()), detached.size());
  data.Finish();
  return true;
}

// Standard input, streamed through the digest up front.
Item StandardInputItem() {
  Item item;
  item.name = "-";
  item.from_stdin = true;
  item.stream = std::make_unique<SignedStream>();
  if (StreamInputFile("-", "data", item.stream.get())) {
    item.stream->Finish();
  } else {
    item.read_status = cf::kErrAccess;
    item.read_words = LastErrorWords();
  }
  return item;
}

// Takes out of a walk of folder what the --exclude patterns match, on the
// paths below folder: files, and the problems and skipped entries in
// folders left out.
void LeaveOut(const std::string& folder, const std::vector<std::string>& patterns,
              std::vector<std::string>* files, std::vector<WalkProblem>* problems,
              std::vector<WalkSkip>* skipped, std::vector<std::string>* unheld) {
  const bool ends_in_separator = !folder.empty() && (folder.back() == '/' || folder.back() == '\\');
  const std::size_t cut = folder.size() + (ends_in_separator ? 0 : 1);
  const auto out = [&](const std::string& path) {
    return path.size() > cut && Excluded(patterns, path.substr(cut));
  };
  files->erase(std::remove_if(files->begin(), files->end(), out), files->end());
  unheld->erase(std::remove_if(unheld->begin(), unheld->end(), out), unheld->end());
  problems->erase(std::remove_if(problems->begin(), problems->end(),
                                 [&](const WalkProblem& p) { return out(p.path); }),
                  problems->end());
  skipped->erase(std::remove_if(skipped->begin(), skipped->end(),
                                [&](const WalkSkip& k) { return out(k.path); }),
                 skipped->end());
}

// A path that is not verified (a folder without -r, one that cannot be
// listed), as a JSON object of its own.
void JsonPathError(const std::string& path, const std::string& words) {
  JsonObject j = JsonRecord("verify");
  j.Add("file", path).Add("result", "error").Add("reason", words).AddRaw("keys", "[]");
  PrintJson(j);
}

// The files of a folder that -r walks, as items; false when part of it
// could not be listed (said, and named in JSON).
bool WalkInto(const std::string& folder, const VerifyOptions& o, std::vector<Item>* items) {
  std::vector<std::string> files;
  std::vector<WalkProblem> problems;
  std::vector<WalkSkip> skipped;
  std::vector<std::string> unheld;
  WalkFolder(folder, &files, &problems, &skipped, &unheld);
  if (!o.excludes.empty()) LeaveOut(folder, o.excludes, &files, &problems, &skipped, &unheld);
  for (const WalkProblem& p : problems) {
    Error("data", p.path, p.what);
    if (o.json) JsonPathError(p.path, p.what);
  }
  if (o.verbose) {
    for (const WalkSkip& k : skipped) Error("data", k.path, k.what);
  }
  if (files.empty() && problems.empty()) Error("data", folder, "holds no files to verify");
  std::size_t next_unheld = 0;  // in the order of files
  for (std::string& f : files) {
    Item item;
    item.unheld_temporary = next_unheld < unheld.size() && unheld[next_unheld] == f;
    if (item.unheld_temporary) ++next_unheld;
    item.name = std::move(f);
    items->push_back(std::move(item));
  }
  return problems.empty();
}

// Everything the run checks, in the order of the arguments: the text and its
// signature, then each FILE, standard input, or the files of each folder.
// False when a refusal ends the run before anything is checked; *usage_error
// when a path could not be taken (said, and named in JSON).
bool CollectItems(const VerifyOptions& o, std::vector<Item>* items, bool* usage_error) {
  if (o.have_text) {
    Item item;
    if (!TextItem(o, &item)) return false;
    items->push_back(std::move(item));
  }
  for (const std::string& arg : o.operands) {
    if (arg == "-") {
      items->push_back(StandardInputItem());
      continue;
    }
    FileKind kind = FileKind::kOther;
    int probe_error = 0;
    if (!ProbeFile(arg, &kind, &probe_error) || kind != FileKind::kFolder) {
      Item item;
      item.name = arg;
      items->push_back(std::move(item));
      continue;
    }
    if (!o.recursive) {
      Error("data", arg, "is a folder (use -r to verify the files in it)");
      if (o.json) JsonPathError(arg, LastErrorWords());
      *usage_error = true;
      continue;
    }
    if (!WalkInto(arg, o, items)) *usage_error = true;
  }
  if (items->size() == 1) (*items)[0].show_bytes = true;
  return true;
}

// ---- Checks ---------------------------------------------------------------

// Looks at a file before the library reads it, for words of our own where a
// status would mislead (a folder, a FIFO, a device, a file of 2 GiB or more).
// kOk for a regular file the library may read; *size is its length.
cf::Status ExamineDataFile(const std::string& path, std::uint64_t* size, std::string* words) {
  common::OpenedFile opened;
  const int e = common::OpenForReading(nullptr, path, common::OpenOptions{}, &opened);
  if (e != 0) {
    *words = DescribeErrno(e);
    return e == ENOENT ? cf::kErrNotFound : cf::kErrAccess;
  }
  common::CloseFile(&opened);  // only a regular file is left open
  const FileKind kind = opened.info.kind;
  *size = opened.info.size;
  if (kind != FileKind::kRegular) {
    *words = kind == FileKind::kFolder ? kFolderWords : kNotRegularWords;
    return cf::kErrOpen;
  }
  if (*size > kMaxFileSize) {
    *words = kTooLargeWords;
    return cf::kErrAccess;
  }
  return cf::kOk;
}

// Verifies one file, streamed by the library.
void CheckFile(Item* item, const KeySet& keys, bool want_match) {
  CheckResult* const r = &item->result;
  if (item->unheld_temporary) {
    r->status = cf::kErrNoRecord;
    r->words =
        "temporary file of a cfcrypt run that no run holds (left behind or planted), not verified";
    return;
  }
  std::uint64_t size = 0;
  std::string words;
  r->status = ExamineDataFile(item->name, &size, &words);
  if (r->status != cf::kOk) {
    r->words = words.empty() ? VerifyStatusWords(r->status) : words;
    return;
  }
  // One large file alone shows how far the check has read.
  Progress progress("verify " + QuoteName(item->name), true);
  const auto report = [](void* line, std::int64_t done, std::int64_t total) {
    static_cast<Progress*>(line)->Update(static_cast<std::uint64_t>(done),
                                         static_cast<std::uint64_t>(total));
  };
  const cf::VerifyProgress shown{report, &progress};
  const bool show = item->show_bytes && size >= kLargeFileBytes;
  CheckData(r, Source{item->name.c_str(), nullptr, show ? &shown : nullptr},
            static_cast<std::int64_t>(size), keys, want_match);
  if (r->status == cf::kErrAccess) r->words = ReadFailureWords(item->name, size, r->status);
}

// Checks one item, on a thread of the pool.
void CheckItem(Item* item, const KeySet& keys, bool want_match) {
  if (!item->from_stdin) {
    CheckFile(item, keys, want_match);
    return;
  }
  CheckResult* const r = &item->result;
  r->status = item->read_status;
  if (r->status == cf::kOk) {
    const auto size = static_cast<std::int64_t>(item->stream->size());
    CheckData(r, Source{nullptr, item->stream.get()}, size, keys, want_match);
  } else {
    // The result line gives the reason standard error gave (a stream of
    // 2 GiB or more is too large, as a file is), not a generic one.
    r->words = item->read_words.empty() ? VerifyStatusWords(r->status) : item->read_words;
  }
  item->stream.reset();
}

// ---- Results ---------------------------------------------------------------

std::string KeysWords(const CheckResult& r, const KeySet& keys) {
  if (keys.list.empty()) {
    const std::string f = cf::kBuiltinKeySize == 0
                              ? std::string()
                              : issuer::RecordFingerprint(cf::kBuiltinKey, cf::kBuiltinKeySize);
    return "built-in key, fingerprint " + f;
  }
  std::string out;
  for (const std::size_t i : r.matched) {
    if (!out.empty()) out += "; ";
    out += "public key " + QuoteName(keys.paths[i]) + ", fingerprint " + keys.fingerprints[i];
  }
  return out;
}

// A file that --allow-unsigned lets pass: one without any signature record.
bool AllowedUnsigned(const CheckResult& r, bool allow_unsigned) {
  return allow_unsigned && IsSignatureFailure(r.status) && r.no_trailer;
}

// The key id of a binary public key record: its holder name's first 22 bytes.
std::string RecordKeyId(const std::uint8_t* binary) {
  return std::string(reinterpret_cast<const char*>(binary) + 12,
                     static_cast<std::size_t>(cf::kKeyIdSize));
}

JsonObject KeyJson(const std::string& key, const std::string& key_id,
                   const std::string& fingerprint) {
  JsonObject k;
  k.Add("key", key).Add("key_id", key_id).Add("fingerprint", fingerprint);
  return k;
}

JsonObject JsonLine(const Item& item, const KeySet& keys, bool allow_unsigned) {
  const CheckResult& r = item.result;
  JsonObject j = JsonRecord("verify");
  j.Add("file", item.name);
  const bool ok = r.status == cf::kOk;
  const bool failed = IsSignatureFailure(r.status);
  j.Add("result", ok                                   ? "ok"
                  : AllowedUnsigned(r, allow_unsigned) ? "unsigned"
                  : failed                             ? "failed"
                                                       : "error");
  if (ok) {
    j.AddNull("reason");
  } else {
    j.Add("reason", r.words);
  }
  std::string list = "[";
  if (ok) {
    if (keys.list.empty() && cf::kBuiltinKeySize != 0) {
      list += KeyJson("built-in", RecordKeyId(cf::kBuiltinKey),
                      issuer::RecordFingerprint(cf::kBuiltinKey, cf::kBuiltinKeySize))
                  .Text();
    }
    for (const std::size_t i : r.matched) {
      if (list.size() > 1) list += ", ";
      list +=
          KeyJson(keys.paths[i], RecordKeyId(keys.records[i].binary), keys.fingerprints[i]).Text();
    }
  }
  j.AddRaw("keys", list + "]");
  return j;
}

struct Counts {
  int failed = 0;
  int unreadable = 0;
  int not_signed = 0;  // let pass by --allow-unsigned
};

// The result of one item: its line (or JSON object) on standard output, an
// I/O error named on standard error too, and its count.
void PrintResult(const Item& item, const VerifyOptions& o, const KeySet& keys, Progress* progress,
                 Counts* counts) {
  const CheckResult& r = item.result;
  const bool allowed = AllowedUnsigned(r, o.allow_unsigned);
  const bool ok = r.status == cf::kOk;
  if ((!ok && !allowed) || !o.quiet) {
    progress->Done();
    if (o.json) {
      PrintJson(JsonLine(item, keys, o.allow_unsigned));
    } else if (allowed) {
      std::printf("%s\n", ResultLine(item.name, "UNSIGNED (" + r.words + ")").c_str());
    } else {
      std::string result;
      if (ok) {
        result = "OK";
        if (o.verbose) result += " (" + KeysWords(r, keys) + ")";
      } else {
        result = "FAILED (" + r.words + ")";
      }
      // The line is marked escaped when what follows the name holds an
      // escaped key name too: the words themselves hold no backslash.
      std::printf("%s\n", ResultLineWithNames(item.name, result).c_str());
    }
    std::fflush(stdout);
  }
  if (allowed) {
    ++counts->not_signed;
  } else if (!ok) {
    if (IsSignatureFailure(r.status)) {
      ++counts->failed;
    } else {
      ++counts->unreadable;
      // An I/O error is a diagnostic too, named on standard error (standard
      // input's read error was named when it was read).
      if (!item.from_stdin || item.read_status == cf::kOk) Error("data", item.name, r.words);
    }
  }
}

// The counts on standard error after the last result, and the exit status.
int PrintSummary(const Counts& counts, bool usage_error) {
  if (!StdoutFinished()) return kExitUsage;
  if (counts.failed != 0) {
    std::fprintf(stderr, "cfcrypt: WARNING: %d file(s) did NOT verify\n", counts.failed);
  }
  if (counts.unreadable != 0) {
    std::fprintf(stderr, "cfcrypt: WARNING: %d file(s) could not be read\n", counts.unreadable);
  }
  if (counts.not_signed != 0) {
    std::fprintf(stderr, "cfcrypt: note: %d file(s) not signed, let pass by --allow-unsigned\n",
                 counts.not_signed);
  }
  if (usage_error || counts.unreadable != 0) return kExitUsage;
  return counts.failed != 0 ? kExitFailed : kExitOk;
}

}  // namespace

int CmdVerify(const std::vector<std::string>& args) {
  if (AsksForJson(args)) BeginJsonRun("verify");
  VerifyOptions o;
  const int parsed = ParseVerify(args, &o);
  if (parsed >= 0) return parsed;
  SetStdinBinary();

  KeySet keys;
  if (!LoadKeys(o.key_paths, o.all, &keys)) return kExitUsage;

  bool usage_error = false;
  std::vector<Item> items;
  if (!CollectItems(o, &items, &usage_error)) return kExitUsage;

  const bool want_match = o.verbose || o.json;
  const bool show_progress = items.size() >= kProgressFiles;
  Counts counts;
  Progress progress("verify");
  RunInOrder(
      items.size(), ThreadsFor(o.jobs),
      [&](std::size_t i, unsigned) { CheckItem(&items[i], keys, want_match); },
      [&](std::size_t i) {
        PrintResult(items[i], o, keys, &progress, &counts);
        if (show_progress) progress.Update(i + 1, items.size());
      });
  progress.Done();
  return PrintSummary(counts, usage_error);
}

}  // namespace cli
