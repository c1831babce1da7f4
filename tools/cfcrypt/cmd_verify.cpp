// cfcrypt verify: checks that files carry a valid signature, of the library's
// built-in verification key (as CF_CFS checks them) or of public keys named
// on the command line, and says why when one does not.
//
// Files are verified on several threads; each thread streams a file through
// cf::VerifyFileWith (bytes in memory, standard input or a text with its
// signature, through cf::VerifySignedData), which keep no state and may run
// on several threads at once, so a file is never held whole. Results are
// printed by the main thread in the order of the file list, whatever order
// the threads finish in.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "cli.h"
#include "commands.h"
#include "container_file.h"
#include "detached.h"
#include "exclude.h"
#include "files.h"
#include "issuer/fingerprint.h"
#include "issuer/sign_file.h"
#include "json.h"
#include "key_files.h"
#include "mp/params.h"
#include "names.h"
#include "options.h"
#include "platform/platform.h"
#include "sign/record.h"
#include "sign/verify.h"
#include "signed_stream.h"
#include "stdin_mode.h"
#include "verify_words.h"
#include "walk.h"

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

// From this many files on, a progress line is shown (on a terminal).
constexpr std::size_t kProgressFiles = 16;

struct Options {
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
};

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

}  // namespace

const CommandDecl kVerifyCommand = {"verify",
                                    "check signatures of files or texts against public keys",
                                    kVerifyHelp, kVerifyOptions, CmdVerify};

namespace {

// Fills *o from args. Returns -1 to go on, else the exit status to return
// (help printed, or the problem reported).
int ParseOptions(const std::vector<std::string>& args, Options* o) {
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
  if (o->have_text || !o->signature.empty()) {
    if (!o->have_text || o->signature.empty()) {
      Error(o->have_text ? "--text and --text-file need --signature SIG"
                         : "--signature needs --text TEXT or --text-file FILE");
      return kExitUsage;
    }
    if (!o->operands.empty()) {
      Error("a text's signature is checked alone: no FILE beside --text (" +
            QuoteName(o->operands[0]) + ")");
      return kExitUsage;
    }
    if (o->recursive) {
      Error("-r takes folders; --text takes none");
      return kExitUsage;
    }
    if (!o->excludes.empty()) {
      Error("--exclude leaves out files of folders; --text takes none");
      return kExitUsage;
    }
  } else if (o->operands.empty()) {
    Error("verify needs at least one FILE or DIR (see cfcrypt verify --help)");
    return kExitUsage;
  }
  if (!o->excludes.empty() && !o->recursive) {
    Error("--exclude goes with -r: it leaves out files that a folder walk finds");
    return kExitUsage;
  }
  if (o->all && o->key_paths.empty()) {
    Error("--all needs at least one --key PUBLIC_KEY");
    return kExitUsage;
  }
  const auto dashes = std::count(o->operands.begin(), o->operands.end(), "-") +
                      std::count(o->key_paths.begin(), o->key_paths.end(), "-") +
                      (o->signature == "-" ? 1 : 0) + (o->text_file == "-" ? 1 : 0);
  if (dashes > 1) {
    Error("standard input (-) can be read only once");
    return kExitUsage;
  }
  return -1;
}

// The keys a file is checked against, as VerifySignedData takes them.
struct KeySet {
  std::vector<PublicRecordFacts> records;  // own the loader's input bytes
  std::vector<std::string> paths;
  std::vector<std::string> fingerprints;
  std::vector<const void*> list;
  std::int32_t mode = cf::kVerifyAnyKey;
};

// The largest public key record file read. A record takes at most a tag,
// 528 characters and a CR LF, but the loader counts a text's characters in
// 16 bits, so a text of 65,536 + k characters reads as one of k: files up to
// 1 MiB are read and judged as the loader judges them.
constexpr std::size_t kMaxPublicKeyFile = std::size_t{1} << 20;

// Reads and checks every public key file once, before any data is read.
bool LoadKeys(const Options& o, KeySet* keys) {
  bool ok = true;
  keys->records.resize(o.key_paths.size());
  for (std::size_t i = 0; i < o.key_paths.size(); ++i) {
    const std::string& path = o.key_paths[i];
    std::vector<std::uint8_t> bytes;
    if (!ReadWholeFile(path, "public key", &bytes, kMaxPublicKeyFile,
                       "a public key record file has at most " + std::to_string(kMaxPublicKeyFile) +
                           " (1 MiB)")) {
      ok = false;
      continue;
    }
    if (LooksLikeContainer(bytes)) {
      cf::SecureWipe(bytes.data(), bytes.size());
      Error("public key", path,
            "is a private key container, not a public key record (cfcrypt pubkey writes its "
            "record)");
      ok = false;
      continue;
    }
    ExaminePublicRecord(bytes, &keys->records[i]);
    if (!keys->records[i].fault.empty()) {
      Error("public key", path, keys->records[i].fault);
      ok = false;
    }
    for (const std::string& note : keys->records[i].notes) {
      Error("public key", path, "note: " + note);
    }
  }
  if (!ok) return false;
  keys->paths = o.key_paths;
  for (const PublicRecordFacts& r : keys->records) {
    keys->list.push_back(r.record.data());
    keys->fingerprints.push_back(issuer::RecordFingerprint(r.binary, r.length_field));
  }
  keys->mode = o.all ? cf::kVerifyEveryKey : cf::kVerifyAnyKey;
  return true;
}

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
  // Result:
  cf::Status status = cf::kOk;
  std::string words;
  std::vector<std::size_t> matched;  // with want_match: the keys whose record verifies
  bool no_trailer = false;           // a failure: no signature record at all, or empty
  bool show_bytes = false;           // the only file: a progress line while it is read
  std::int32_t content_length = -1;  // what the check found before the trailer
};

// Where an item's signed data is: a stream already digested (standard input,
// a text with its signature) or a file that the library streams, so that
// nothing is held whole and -j N holds N read buffers, not N files.
struct Source {
  const char* path;  // a file, or null for the stream below
  const SignedStream* stream;
  const cf::VerifyProgress* progress = nullptr;  // of the first check of a file

  // VerifySignedData over the bytes, streamed from the file or the stream.
  cf::Status Check(bool builtin, const void* const* list, std::size_t count, std::int32_t mode,
                   std::int32_t* content) const {
    const auto n = static_cast<std::int32_t>(count);
    if (path != nullptr) return cf::VerifyFileWith(path, builtin, list, n, mode, content, progress);
    return stream->Check(builtin, list, n, mode, content);
  }
};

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

// Signature records before the content_length of a file whose trailer held
// the most the library reads: the records further back, which it counts as
// content. Read back from content_length in blocks of many records, each
// record keeping one byte of content ahead of it as in the trailer scan.
std::int32_t RecordsFurtherBack(const Source& source, std::int32_t content_length) {
  constexpr std::int32_t kBlockRecords = 1024;
  if (source.path == nullptr) {
    // The stream counted the records it ends with as they went by.
    const std::uint64_t at_end = source.stream->records_at_end();
    const auto trailer = static_cast<std::uint64_t>(source.stream->size() -
                                                    static_cast<std::uint64_t>(content_length)) /
                         cf::kRecordSize;
    return at_end > trailer ? static_cast<std::int32_t>(at_end - trailer) : 0;
  }
  std::int32_t extra = 0;
  std::FILE* f = nullptr;
  {
    common::OpenedFile opened;
    if (common::OpenForReading(nullptr, source.path, common::OpenOptions{}, &opened) != 0 ||
        opened.info.kind != FileKind::kRegular)
      return 0;
    f = common::ToStdio(&opened);
    common::CloseFile(&opened);
    if (f == nullptr) return 0;
  }
  std::vector<std::uint8_t> block(static_cast<std::size_t>(kBlockRecords) * cf::kRecordSize);
  std::int32_t end = content_length;  // just past the next record to look at
  for (bool more = true; more && end - cf::kRecordSize >= 1;) {
    const std::int32_t count = std::min(kBlockRecords, (end - 1) / cf::kRecordSize);
    const std::int32_t start = end - count * cf::kRecordSize;
    const std::uint8_t* p = block.data();
    const auto n = static_cast<std::size_t>(count) * cf::kRecordSize;
    if (std::fseek(f, start, SEEK_SET) != 0 || std::fread(block.data(), 1, n, f) != n) break;
    for (std::int32_t i = count; i > 0; --i) {
      if (!issuer::IsRecordShaped(p + static_cast<std::size_t>(i - 1) * cf::kRecordSize)) {
        more = false;
        break;
      }
      ++extra;
      end -= cf::kRecordSize;
    }
  }
  std::fclose(f);
  return extra;
}

// A key's name inside a result line's reason, escaped as the line's own name
// is: a key file named with a line break cannot start a line of its own.
std::string KeyName(const KeySet& keys, std::size_t i) {
  return "public key " + EscapeName(keys.paths[i]).text;
}

// The first key (in order) that has no good signature on its own, and its
// status: what every-key mode stopped at.
std::size_t FirstFailingKey(const Source& source, const KeySet& keys, cf::Status* status) {
  for (std::size_t i = 0; i < keys.list.size(); ++i) {
    const void* one = keys.list[i];
    *status = source.Check(false, &one, 1, cf::kVerifyAnyKey, nullptr);
    if (*status != cf::kOk) return i;
  }
  return keys.list.size();
}

// Words for a failed check of data, naming the key that is missing or bad
// where the status alone does not tell. size is the data's whole length;
// content_length what the check found before the trailer (size when it found
// none).
std::string FailureWords(const Source& source, std::int64_t size, std::int32_t content_length,
                         const KeySet& keys, cf::Status status) {
  if (status == cf::kErrArgument) return "empty file";
  const auto records = static_cast<std::int32_t>((size - content_length) / cf::kRecordSize);
  if (records == 0) return "not signed: the file does not end with a signature record";

  std::string words;
  const bool builtin = keys.list.empty();
  const std::size_t count = keys.list.size();
  if (keys.mode != cf::kVerifyAnyKey && count > 1) {
    cf::Status first = status;
    const std::size_t i = FirstFailingKey(source, keys, &first);
    if (i < count) status = first;
    const std::string who = i < count ? " of " + KeyName(keys, i) : "";
    words = status == cf::kErrNoRecord ? "no signature record" + who : "bad signature" + who;
  } else if (status == cf::kErrNoRecord) {
    if (builtin) {
      words = "no signature record of the built-in key";
    } else if (count == 1) {
      words = "no signature record of " + KeyName(keys, 0);
    } else {
      words = "no signature record of any of the " + std::to_string(count) + " public keys";
    }
  } else {
    words = count > 1 ? "bad signature (no public key's record checks out)" : "bad signature";
  }
  if (records >= cf::kMaxTrailerRecords) {
    const std::int32_t extra = RecordsFurtherBack(source, content_length);
    if (extra > 0) {
      words += "; the file ends with " + std::to_string(records + extra) +
               " signature records, and only the " + std::to_string(cf::kMaxTrailerRecords) +
               " nearest the end are read";
    }
  }
  return words;
}

// A file that was read and is not validly signed, as opposed to one that
// could not be read or checked at all.
bool IsSignatureFailure(cf::Status status) {
  return status == cf::kErrNoRecord || status == cf::kErrBadSignature || status == cf::kErrArgument;
}

// The keys whose record verifies the data on its own, in order.
std::vector<std::size_t> MatchingKeys(const Source& source, const KeySet& keys) {
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < keys.list.size(); ++i) {
    const void* one = keys.list[i];
    if (source.Check(false, &one, 1, cf::kVerifyAnyKey, nullptr) == cf::kOk) out.push_back(i);
  }
  return out;
}

// Checks signed data and fills in the item's result.
void CheckData(Item* item, Source source, std::int64_t size, const KeySet& keys, bool want_match) {
  const bool builtin = keys.list.empty();
  std::int32_t content = -1;
  item->status = source.Check(builtin, builtin ? nullptr : keys.list.data(), keys.list.size(),
                              keys.mode, &content);
  source.progress = nullptr;  // the checks that name a key are not shown
  item->content_length = content;
  if (item->status == cf::kOk) {
    if (want_match && !builtin) item->matched = MatchingKeys(source, keys);
    return;
  }
  if (!IsSignatureFailure(item->status)) {
    item->words = VerifyStatusWords(item->status);
    return;
  }
  const std::int32_t found = content < 0 ? static_cast<std::int32_t>(size) : content;
  item->no_trailer = item->status == cf::kErrArgument || found == size;
  item->words = FailureWords(source, size, found, keys, item->status);
}

// Verifies one file, streamed by the library.
void VerifyOneFile(Item* item, const KeySet& keys, bool want_match) {
  if (item->unheld_temporary) {
    item->status = cf::kErrNoRecord;
    item->words =
        "temporary file of a cfcrypt run that no run holds (left behind or planted), not verified";
    return;
  }
  std::uint64_t size = 0;
  std::string words;
  item->status = ExamineDataFile(item->name, &size, &words);
  if (item->status != cf::kOk) {
    item->words = words.empty() ? VerifyStatusWords(item->status) : words;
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
  CheckData(item, Source{item->name.c_str(), nullptr, show ? &shown : nullptr},
            static_cast<std::int64_t>(size), keys, want_match);
  if (item->status == cf::kErrAccess)
    item->words = ReadFailureWords(item->name, size, item->status);
}

void VerifyItem(Item* item, const KeySet& keys, bool want_match) {
  if (!item->from_stdin) {
    VerifyOneFile(item, keys, want_match);
    return;
  }
  item->status = item->read_status;
  if (item->status == cf::kOk) {
    const auto size = static_cast<std::int64_t>(item->stream->size());
    CheckData(item, Source{nullptr, item->stream.get()}, size, keys, want_match);
  } else {
    // The result line gives the reason standard error gave (a stream of
    // 2 GiB or more is too large, as a file is), not a generic one.
    item->words = item->read_words.empty() ? VerifyStatusWords(item->status) : item->read_words;
  }
  item->stream.reset();
}

// Runs VerifyItem over the items on up to `threads` threads and hands each
// finished item, in list order, to report.
template <typename Report>
void VerifyAll(std::vector<Item>* items, const KeySet& keys, bool want_match, unsigned threads,
               Report report) {
  const std::size_t n = items->size();
  std::vector<char> done(n, 0);
  std::mutex mutex;
  std::condition_variable finished;
  std::atomic<std::size_t> next{0};
  auto work = [&]() {
    for (;;) {
      const std::size_t i = next.fetch_add(1);
      if (i >= n) return;
      VerifyItem(&(*items)[i], keys, want_match);
      {
        const std::lock_guard<std::mutex> lock(mutex);
        done[i] = 1;
      }
      finished.notify_all();
    }
  };
  std::vector<std::thread> pool;
  const std::size_t wanted = std::min<std::size_t>(threads, n);
  if (wanted > 1) {
    for (std::size_t t = 0; t < wanted; ++t) {
      try {
        pool.emplace_back(work);
      } catch (const std::system_error&) {
        break;  // fewer threads than asked for; those running share the work
      }
    }
  }
  if (pool.empty()) {
    for (std::size_t i = 0; i < n; ++i) {
      VerifyItem(&(*items)[i], keys, want_match);
      report((*items)[i], i);
    }
    return;
  }
  for (std::size_t i = 0; i < n; ++i) {
    {
      std::unique_lock<std::mutex> lock(mutex);
      finished.wait(lock, [&] { return done[i] != 0; });
    }
    report((*items)[i], i);
  }
  for (std::thread& t : pool) t.join();
}

}  // namespace

namespace {

constexpr char kMarker[] = "\r\n; ";

// The signed data of a text and its detached signature, as one item.
bool TextItem(const Options& o, Item* item) {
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

std::string KeysWords(const Item& item, const KeySet& keys) {
  if (keys.list.empty()) {
    const std::string f = cf::kBuiltinKeySize == 0
                              ? std::string()
                              : issuer::RecordFingerprint(cf::kBuiltinKey, cf::kBuiltinKeySize);
    return "built-in key, fingerprint " + f;
  }
  std::string out;
  for (const std::size_t i : item.matched) {
    if (!out.empty()) out += "; ";
    out += "public key " + QuoteName(keys.paths[i]) + ", fingerprint " + keys.fingerprints[i];
  }
  return out;
}

// A file that --allow-unsigned lets pass: one without any signature record.
bool AllowedUnsigned(const Item& item, bool allow_unsigned) {
  return allow_unsigned && IsSignatureFailure(item.status) && item.no_trailer;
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
  JsonObject j = JsonRecord("verify");
  j.Add("file", item.name);
  const bool ok = item.status == cf::kOk;
  const bool failed = IsSignatureFailure(item.status);
  j.Add("result", ok                                      ? "ok"
                  : AllowedUnsigned(item, allow_unsigned) ? "unsigned"
                  : failed                                ? "failed"
                                                          : "error");
  if (ok) {
    j.AddNull("reason");
  } else {
    j.Add("reason", item.words);
  }
  std::string list = "[";
  if (ok) {
    if (keys.list.empty() && cf::kBuiltinKeySize != 0) {
      list += KeyJson("built-in", RecordKeyId(cf::kBuiltinKey),
                      issuer::RecordFingerprint(cf::kBuiltinKey, cf::kBuiltinKeySize))
                  .Text();
    }
    for (const std::size_t i : item.matched) {
      if (list.size() > 1) list += ", ";
      list +=
          KeyJson(keys.paths[i], RecordKeyId(keys.records[i].binary), keys.fingerprints[i]).Text();
    }
  }
  j.AddRaw("keys", list + "]");
  return j;
}

// A path that is not verified (a folder without -r, one that cannot be
// listed), as a JSON object of its own.
void JsonPathError(const std::string& path, const std::string& words) {
  JsonObject j = JsonRecord("verify");
  j.Add("file", path).Add("result", "error").Add("reason", words).AddRaw("keys", "[]");
  PrintJson(j);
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

}  // namespace

namespace {

// The public keys of a run of digest -c --signed, read once before its first
// list (LoadListKeys) and used for every list.
KeySet g_list_keys;

}  // namespace

bool LoadListKeys(const std::vector<std::string>& key_paths, bool all) {
  Options o;
  o.key_paths = key_paths;
  o.all = all;
  g_list_keys = KeySet{};
  return LoadKeys(o, &g_list_keys);
}

int VerifySignedList(const std::string& data, std::int32_t* content_length, std::string* words) {
  const KeySet& keys = g_list_keys;
  SignedStream stream;
  stream.Feed(reinterpret_cast<const std::uint8_t*>(data.data()), data.size());
  stream.Finish();
  Item item;
  CheckData(&item, Source{nullptr, &stream}, static_cast<std::int64_t>(data.size()), keys, false);
  if (item.status == cf::kOk) {
    *content_length = item.content_length;
    const bool builtin = keys.list.empty();
    *words = builtin ? "built-in key" : keys.list.size() == 1 ? KeyName(keys, 0) : "public keys";
    return kExitOk;
  }
  *words = item.words;
  return IsSignatureFailure(item.status) ? kExitFailed : kExitUsage;
}

int CmdVerify(const std::vector<std::string>& args) {
  if (AsksForJson(args)) BeginJsonRun("verify");
  Options o;
  const int parsed = ParseOptions(args, &o);
  if (parsed >= 0) return parsed;
  SetStdinBinary();

  KeySet keys;
  if (!LoadKeys(o, &keys)) return kExitUsage;

  bool usage_error = false;
  std::vector<Item> items;
  if (o.have_text) {
    Item item;
    if (!TextItem(o, &item)) return kExitUsage;
    items.push_back(std::move(item));
  }
  for (const std::string& arg : o.operands) {
    if (arg == "-") {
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
      items.push_back(std::move(item));
      continue;
    }
    FileKind kind = FileKind::kOther;
    int probe_error = 0;
    if (!ProbeFile(arg, &kind, &probe_error) || kind != FileKind::kFolder) {
      Item item;
      item.name = arg;
      items.push_back(std::move(item));
      continue;
    }
    if (!o.recursive) {
      Error("data", arg, "is a folder (use -r to verify the files in it)");
      if (o.json) JsonPathError(arg, LastErrorWords());
      usage_error = true;
      continue;
    }
    std::vector<std::string> files;
    std::vector<WalkProblem> problems;
    std::vector<WalkSkip> skipped;
    std::vector<std::string> unheld;
    WalkFolder(arg, &files, &problems, &skipped, &unheld);
    if (!o.excludes.empty()) LeaveOut(arg, o.excludes, &files, &problems, &skipped, &unheld);
    for (const WalkProblem& p : problems) {
      Error("data", p.path, p.what);
      if (o.json) JsonPathError(p.path, p.what);
    }
    if (o.verbose) {
      for (const WalkSkip& k : skipped) Error("data", k.path, k.what);
    }
    if (!problems.empty()) usage_error = true;
    if (files.empty() && problems.empty()) Error("data", arg, "holds no files to verify");
    std::size_t next_unheld = 0;  // in the order of files
    for (std::string& f : files) {
      Item item;
      item.unheld_temporary = next_unheld < unheld.size() && unheld[next_unheld] == f;
      if (item.unheld_temporary) ++next_unheld;
      item.name = std::move(f);
      items.push_back(std::move(item));
    }
  }

  unsigned threads = o.jobs;
  if (threads == 0) {
    threads = std::thread::hardware_concurrency();
    if (threads == 0) threads = 1;
    if (threads > kMaxJobs) threads = kMaxJobs;
  }

  int failed = 0;
  int unreadable = 0;
  int not_signed = 0;  // let pass by --allow-unsigned
  const bool show_progress = items.size() >= kProgressFiles;
  const bool want_match = o.verbose || o.json;
  if (items.size() == 1) items[0].show_bytes = true;
  Progress progress("verify");
  VerifyAll(&items, keys, want_match, threads, [&](const Item& item, std::size_t index) {
    const bool allowed = AllowedUnsigned(item, o.allow_unsigned);
    const bool ok = item.status == cf::kOk;
    if ((!ok && !allowed) || !o.quiet) {
      progress.Done();
      if (o.json) {
        PrintJson(JsonLine(item, keys, o.allow_unsigned));
      } else if (allowed) {
        const EscapedName name = EscapeName(item.name);
        std::printf(
            "%s\n",
            ((name.escaped ? "\\" : "") + name.text + ": UNSIGNED (" + item.words + ")").c_str());
      } else {
        // The line is marked escaped when what follows the name holds an
        // escaped key name too: the words themselves hold no backslash.
        const EscapedName name = EscapeName(item.name);
        std::string result;
        if (ok) {
          result = "OK";
          if (o.verbose) result += " (" + KeysWords(item, keys) + ")";
        } else {
          result = "FAILED (" + item.words + ")";
        }
        const bool escaped = name.escaped || result.find('\\') != std::string::npos;
        const std::string line = (escaped ? "\\" : "") + name.text + ": " + result;
        std::printf("%s\n", line.c_str());
      }
      std::fflush(stdout);
    }
    if (allowed) {
      ++not_signed;
    } else if (!ok) {
      if (IsSignatureFailure(item.status)) {
        ++failed;
      } else {
        ++unreadable;
        // An I/O error is a diagnostic too, named on standard error (standard
        // input's read error was named when it was read).
        if (!item.from_stdin || item.read_status == cf::kOk) Error("data", item.name, item.words);
      }
    }
    if (show_progress) progress.Update(index + 1, items.size());
  });
  progress.Done();

  if (!StdoutFinished()) return kExitUsage;
  if (failed != 0) {
    std::fprintf(stderr, "cfcrypt: WARNING: %d file(s) did NOT verify\n", failed);
  }
  if (unreadable != 0) {
    std::fprintf(stderr, "cfcrypt: WARNING: %d file(s) could not be read\n", unreadable);
  }
  if (not_signed != 0) {
    std::fprintf(stderr, "cfcrypt: note: %d file(s) not signed, let pass by --allow-unsigned\n",
                 not_signed);
  }
  if (usage_error || unreadable != 0) return kExitUsage;
  return failed != 0 ? kExitFailed : kExitOk;
}

}  // namespace cli
