// cfcrypt verify: checks that files carry a valid signature, of the library's
// built-in verification key (as CF_CFS checks them) or of public keys named
// on the command line, and says why when one does not.
//
// Files are verified on several threads; each thread reads a whole file and
// runs cf::VerifySignedData over it, which keeps no state and may run on
// several threads at once. Results are printed by the main thread in the
// order of the file list, whatever order the threads finish in.
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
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
#include "key_files.h"
#include "platform/platform.h"
#include "sign/record.h"
#include "sign/verify.h"
#include "stdin_mode.h"
#include "verify_words.h"
#include "walk.h"

namespace cli {
namespace {

constexpr const char* kVerifyHelp =
    "usage: cfcrypt verify [--key PUBLIC_KEY]... [--all] [-q] [-r] [-j N] FILE|DIR...\n"
    "\n"
    "Checks that each FILE ends with a valid signature record and prints\n"
    "NAME: OK or NAME: FAILED (the reason) for it, one line per file, in the\n"
    "order of the arguments (the files of a folder in sorted order).\n"
    "\n"
    "Without --key a signature of the library's built-in verification key is\n"
    "needed, as CF_CFS checks it. With --key, a good signature of any one of\n"
    "the public keys given suffices; with --all every one of them must have\n"
    "signed. A public key file holds one public key record, in binary form or\n"
    "in text form behind \"0001\" or \"0002\" (a line break after the text is\n"
    "fine); the key files are checked before any FILE is read.\n"
    "\n"
    "  --key PUBLIC_KEY  a public key record file; may be given several times\n"
    "  --all             every --key must have signed, not just one of them\n"
    "  -q, --quiet       print only the files that failed\n"
    "  -r, --recursive   verify the files in folders and their subfolders\n"
    "  -j, --jobs N      verify on N threads (default: the number of cores)\n"
    "  -                 as FILE: the signed data on standard input\n"
    "\n"
    "With many files, a progress line shows on standard error when it is a\n"
    "terminal.\n"
    "\n"
    "Exit status: 0 every file verified, 1 a signature failed, 2 usage error, a\n"
    "bad public key file, or a file that could not be read (2 wins over 1).\n";

// From this many files on, a progress line is shown (on a terminal).
constexpr std::size_t kProgressFiles = 16;
constexpr unsigned kMaxJobs = 256;

struct Options {
  std::vector<std::string> key_paths;
  bool all = false;
  bool quiet = false;
  bool recursive = false;
  unsigned jobs = 0;  // 0: one per core
  std::vector<std::string> operands;
};

bool ParseJobs(const std::string& text, unsigned* jobs) {
  if (text.empty() || text.size() > 4) return false;
  unsigned v = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<unsigned>(c - '0');
  }
  if (v < 1 || v > kMaxJobs) return false;
  *jobs = v;
  return true;
}

bool BadJobs(const std::string& text) {
  Error("-j takes a number of threads from 1 to " + std::to_string(kMaxJobs) + ", not \"" + text +
        "\"");
  return false;
}

// Fills *o from args. Returns false after printing the problem; *help is set
// when --help was asked for (and printed).
bool ParseOptions(const std::vector<std::string>& args, Options* o, bool* help) {
  *help = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "-h" || a == "--help") {
      std::fputs(kVerifyHelp, stdout);
      *help = true;
      return false;
    }
    if (a == "--") {
      o->operands.insert(o->operands.end(), args.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                         args.end());
      break;
    }
    if (a == "-" || a.empty() || a[0] != '-') {
      o->operands.push_back(a);
      continue;
    }
    if (a == "--key" || a == "--jobs") {
      if (i + 1 >= args.size()) {
        Error(a + (a == "--key" ? " needs a PUBLIC_KEY file" : " needs a number N"));
        return false;
      }
      const std::string& v = args[++i];
      if (a == "--key") {
        o->key_paths.push_back(v);
      } else if (!ParseJobs(v, &o->jobs)) {
        return BadJobs(v);
      }
      continue;
    }
    if (a.rfind("--key=", 0) == 0) {
      o->key_paths.push_back(a.substr(6));
      continue;
    }
    if (a.rfind("--jobs=", 0) == 0) {
      if (!ParseJobs(a.substr(7), &o->jobs)) return BadJobs(a.substr(7));
      continue;
    }
    if (a == "--all") {
      o->all = true;
      continue;
    }
    if (a == "--quiet") {
      o->quiet = true;
      continue;
    }
    if (a == "--recursive") {
      o->recursive = true;
      continue;
    }
    if (a[1] == '-') {
      Error("unknown option " + a + " (see cfcrypt verify --help)");
      return false;
    }
    // Short options, which may be bundled: -qr, -j4, -qj 4.
    for (std::size_t k = 1; k < a.size(); ++k) {
      const char c = a[k];
      if (c == 'q') {
        o->quiet = true;
      } else if (c == 'r') {
        o->recursive = true;
      } else if (c == 'j') {
        std::string v = a.substr(k + 1);
        if (v.empty()) {
          if (i + 1 >= args.size()) {
            Error("-j needs a number N");
            return false;
          }
          v = args[++i];
        }
        if (!ParseJobs(v, &o->jobs)) return BadJobs(v);
        break;
      } else {
        Error(std::string("unknown option -") + c + " (see cfcrypt verify --help)");
        return false;
      }
    }
  }
  if (o->operands.empty()) {
    Error("verify needs at least one FILE or DIR (see cfcrypt verify --help)");
    return false;
  }
  if (o->all && o->key_paths.empty()) {
    Error("--all needs at least one --key PUBLIC_KEY");
    return false;
  }
  const auto dashes = std::count(o->operands.begin(), o->operands.end(), "-") +
                      std::count(o->key_paths.begin(), o->key_paths.end(), "-");
  if (dashes > 1) {
    Error("standard input (-) can be read only once");
    return false;
  }
  return true;
}

// The keys a file is checked against, as VerifySignedData takes them.
struct KeySet {
  std::vector<PublicRecordFacts> records;  // own the loader's input bytes
  std::vector<std::string> paths;
  std::vector<const void*> list;
  std::int32_t mode = cf::kVerifyAnyKey;
};

// Reads and checks every public key file once, before any data is read.
bool LoadKeys(const Options& o, KeySet* keys) {
  bool ok = true;
  keys->records.resize(o.key_paths.size());
  for (std::size_t i = 0; i < o.key_paths.size(); ++i) {
    const std::string& path = o.key_paths[i];
    std::error_code ec;
    if (path != "-" && std::filesystem::is_directory(path, ec)) {
      Error("public key", path, "is a folder, not a public key record file");
      ok = false;
      continue;
    }
    std::vector<std::uint8_t> bytes;
    if (!ReadWholeFile(path, "public key", &bytes)) {
      ok = false;
      continue;
    }
    ExaminePublicRecord(bytes, &keys->records[i]);
    if (!keys->records[i].fault.empty()) {
      Error("public key", path, keys->records[i].fault);
      ok = false;
    }
  }
  if (!ok) return false;
  keys->paths = o.key_paths;
  for (const PublicRecordFacts& r : keys->records) keys->list.push_back(r.record.data());
  keys->mode = o.all ? cf::kVerifyEveryKey : cf::kVerifyAnyKey;
  return true;
}

struct Item {
  std::string name;
  bool from_stdin = false;
  std::vector<std::uint8_t> stdin_data;
  cf::Status read_status = cf::kOk;  // of standard input, read up front
  // Result:
  cf::Status status = cf::kOk;
  std::string words;
};

// Reads a whole file the way cf::VerifyFile does, with its statuses. A
// buffer of at least one byte, so an empty file reaches VerifySignedData.
cf::Status ReadDataFile(const std::string& path, std::unique_ptr<std::uint8_t[]>* buffer,
                        std::int32_t* size) {
  cf::FileHandle file = cf::kInvalidFile;
  cf::Status status = cf::FileOpenRead(path.c_str(), &file);
  if (status != cf::kOk) return status;
  status = cf::FileSize32(file, size);
  if (status == cf::kOk) {
    buffer->reset(new (std::nothrow) std::uint8_t[*size > 0 ? static_cast<std::size_t>(*size) : 1]);
    if (!*buffer) {
      status = cf::kErrNoMemory;
    } else if (*size > 0) {
      status = cf::FileReadAll(file, buffer->get(), *size);
    }
  }
  cf::FileClose(file);
  return status;
}

std::string KeyName(const KeySet& keys, std::size_t i) {
  return "public key " + keys.paths[i];
}

// The first key (in order) that has no good signature on its own, and its
// status: what every-key mode stopped at.
std::size_t FirstFailingKey(const std::uint8_t* data, std::int32_t size, const KeySet& keys,
                            cf::Status* status) {
  for (std::size_t i = 0; i < keys.list.size(); ++i) {
    const void* one = keys.list[i];
    *status = cf::VerifySignedData(data, size, nullptr, false, &one, 1, cf::kVerifyAnyKey);
    if (*status != cf::kOk) return i;
  }
  return keys.list.size();
}

// Words for a failed check of data, naming the key that is missing or bad
// where the status alone does not tell.
std::string FailureWords(const std::uint8_t* data, std::int32_t size, const KeySet& keys,
                         cf::Status status) {
  if (status == cf::kErrArgument) return "empty file";
  std::int32_t content = size;
  cf::ScanTrailer(data, size, nullptr, nullptr, &content);
  const std::int32_t records = (size - content) / cf::kRecordSize;
  if (records == 0) return "not signed: the file does not end with a signature record";

  std::string words;
  const bool builtin = keys.list.empty();
  const std::size_t count = keys.list.size();
  if (keys.mode != cf::kVerifyAnyKey && count > 1) {
    cf::Status first = status;
    const std::size_t i = FirstFailingKey(data, size, keys, &first);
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
  if (records > cf::kMaxTrailerRecords) {
    words += "; the file ends with " + std::to_string(records) +
             " signature records, and only the " + std::to_string(cf::kMaxTrailerRecords) +
             " nearest the end are read";
  }
  return words;
}

// A file that was read and is not validly signed, as opposed to one that
// could not be read or checked at all.
bool IsSignatureFailure(cf::Status status) {
  return status == cf::kErrNoRecord || status == cf::kErrBadSignature || status == cf::kErrArgument;
}

void VerifyItem(Item* item, const KeySet& keys) {
  std::unique_ptr<std::uint8_t[]> buffer;
  const std::uint8_t* data = nullptr;
  std::int32_t size = 0;
  static const std::uint8_t kNoData = 0;
  if (item->from_stdin) {
    item->status = item->read_status;
    data = item->stdin_data.empty() ? &kNoData : item->stdin_data.data();
    size = static_cast<std::int32_t>(item->stdin_data.size());
  } else {
    item->status = ReadDataFile(item->name, &buffer, &size);
    data = buffer.get();
  }
  if (item->status == cf::kOk) {
    const bool builtin = keys.list.empty();
    item->status =
        cf::VerifySignedData(data, size, nullptr, builtin, builtin ? nullptr : keys.list.data(),
                             static_cast<std::int32_t>(keys.list.size()), keys.mode);
  }
  if (item->status == cf::kOk) return;
  item->words = IsSignatureFailure(item->status) ? FailureWords(data, size, keys, item->status)
                                                 : VerifyStatusWords(item->status);
  if (item->from_stdin) {
    item->stdin_data.clear();
    item->stdin_data.shrink_to_fit();
  }
}

// Runs VerifyItem over the items on up to `threads` threads and hands each
// finished item, in list order, to report.
template <typename Report>
void VerifyAll(std::vector<Item>* items, const KeySet& keys, unsigned threads, Report report) {
  const std::size_t n = items->size();
  std::vector<char> done(n, 0);
  std::mutex mutex;
  std::condition_variable finished;
  std::atomic<std::size_t> next{0};
  auto work = [&]() {
    for (;;) {
      const std::size_t i = next.fetch_add(1);
      if (i >= n) return;
      VerifyItem(&(*items)[i], keys);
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
      VerifyItem(&(*items)[i], keys);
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

int CmdVerify(const std::vector<std::string>& args) {
  Options o;
  bool help = false;
  if (!ParseOptions(args, &o, &help)) return help ? kExitOk : kExitUsage;
  SetStdinBinary();

  KeySet keys;
  if (!LoadKeys(o, &keys)) return kExitUsage;

  bool usage_error = false;
  std::vector<Item> items;
  for (const std::string& arg : o.operands) {
    if (arg == "-") {
      Item item;
      item.name = "-";
      item.from_stdin = true;
      if (!ReadWholeFile("-", "data", &item.stdin_data)) item.read_status = cf::kErrAccess;
      items.push_back(std::move(item));
      continue;
    }
    std::error_code ec;
    if (!std::filesystem::is_directory(arg, ec)) {
      Item item;
      item.name = arg;
      items.push_back(std::move(item));
      continue;
    }
    if (!o.recursive) {
      Error("data", arg, "is a folder (use -r to verify the files in it)");
      usage_error = true;
      continue;
    }
    std::vector<std::string> files;
    std::vector<WalkProblem> problems;
    WalkFolder(arg, &files, &problems);
    for (const WalkProblem& p : problems) Error("data", p.path, p.what);
    if (!problems.empty()) usage_error = true;
    if (files.empty() && problems.empty()) Error("data", arg, "holds no files to verify");
    for (std::string& f : files) {
      Item item;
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
  const bool show_progress = items.size() >= kProgressFiles;
  Progress progress("verify");
  VerifyAll(&items, keys, threads, [&](const Item& item, std::size_t index) {
    const bool ok = item.status == cf::kOk;
    if (!ok || !o.quiet) {
      progress.Done();
      if (ok) {
        std::printf("%s: OK\n", item.name.c_str());
      } else {
        std::printf("%s: FAILED (%s)\n", item.name.c_str(), item.words.c_str());
      }
      std::fflush(stdout);
    }
    if (!ok) {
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

  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    Error("standard output cannot be written");
    return kExitUsage;
  }
  if (failed != 0) {
    std::fprintf(stderr, "cfcrypt: WARNING: %d file(s) did NOT verify\n", failed);
  }
  if (unreadable != 0) {
    std::fprintf(stderr, "cfcrypt: WARNING: %d file(s) could not be read\n", unreadable);
  }
  if (usage_error || unreadable != 0) return kExitUsage;
  return failed != 0 ? kExitFailed : kExitOk;
}

}  // namespace cli
