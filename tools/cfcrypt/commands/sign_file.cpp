// cfcrypt sign-file: files signed in place with a key container, or a
// signed copy of one file (or of standard input) written to OUT.
//
// The run, step by step (CmdSignFile at the end of this file):
//   ParseSignFile   the options and their cross-checks
//   LoadKeys        the key container read once and loaded, one key for each
//                   thread (a key's signing state is never shared)
//   RunInOrder      each file signed on a thread (issuer::SignFileWithKey,
//                   where each file is written: through a temporary and a
//                   rename), or standard input into OUT (SignStandardInput)
//   ReportFile      one result line per file, in the order given
//   the summary     the count of files not signed, and the exit status
#include "issuer/sign_file.h"

#include <atomic>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "args/options.h"
#include "commands/commands.h"
#include "common/interrupts.h"
#include "core.h"
#include "files/files.h"
#include "formats/container_file.h"
#include "output/diagnostics.h"
#include "output/names.h"
#include "output/progress.h"
#include "output/results.h"
#include "output/streams.h"
#include "run/in_order.h"
#include "sign/record.h"

namespace cli {
namespace {

constexpr const char* kSignFileHelp =
    "usage: cfcrypt sign-file --key CONTAINER [--force] [-j N] [--] FILE...\n"
    "       cfcrypt sign-file --key CONTAINER [--force] -o OUT [--] FILE\n"
    "\n"
    "Signs each FILE in place with the private key container CONTAINER, or with\n"
    "-o (--output) writes a signed copy of FILE to OUT and leaves FILE alone\n"
    "(FILE - with -o signs standard input into OUT). The content is the data\n"
    "before the file's trailer of signature records; the key's record (the one\n"
    "with the same 22-byte key id) is replaced where it stands, or a new record\n"
    "is appended, and other keys' records stay as they are. A record of the\n"
    "same key id that does not verify under this key (another key whose holder\n"
    "name starts with the same 22 bytes, or a damaged record) is not replaced\n"
    "unless --force is given.\n"
    "\n"
    "  -o, --output OUT  write a signed copy of FILE to OUT, a new file\n"
    "  --force           replace a record of the same key id that does not\n"
    "                    verify under this key, and replace OUT if it exists\n"
    "  -j, --jobs N      sign on N threads (default 1), results in the order given\n"
    "\n"
    "The new file is written to a temporary file in the folder of the file it\n"
    "replaces (named .NAME.cfcrypt-XXXXXXXX, readable by its owner alone until it\n"
    "takes FILE's permission bits), flushed to the disk and renamed over it, so\n"
    "a failure leaves it unchanged. In place, FILE is thus replaced, not\n"
    "rewritten: hard links to it keep the old content (as with sed -i), and it\n"
    "keeps its permission bits and, where allowed, its owner and group. Runs\n"
    "on the same file take turns; a lock that another process holds is waited\n"
    "for 30 s at most, and standard error names that process after a moment.\n"
    "Files without content (empty, or only signature records) are refused,\n"
    "and so are folders, anything but a regular file (a FIFO, a device), files\n"
    "of 2 GiB or more and files that would carry more than 20 records\n"
    "(verifiers read 20); neither FILE in place nor OUT may be the key\n"
    "CONTAINER itself. A file that cannot be signed is reported and the others\n"
    "are still signed.\n"
    "The temporaries killed runs left are found without listing the folder: a\n"
    "file's temporaries take the first free of sixteen names (.NAME.cfcrypt-\n"
    "00000000 to -0000000f, a random one when all are taken), and each write\n"
    "removes the stale ones among them.\n"
    "\n"
    "Prints \"FILE: signed\" (\"OUT: signed\" with -o) for each file signed. With\n"
    "many files, a progress line shows on standard error when it is a terminal.\n"
    "\n"
    "Exit status (the same for every cfcrypt command): 0 success, 1 a signature\n"
    "or check that failed (sign-file makes no check), 2 usage, input or I/O\n"
    "error: a missing option, a key container that is missing, unreadable or\n"
    "refused (the reason is given), a FILE that could not be signed, or an OUT\n"
    "that exists (without --force) or cannot be written.\n";

// From this many files on, a progress line is shown (on a terminal).
constexpr std::size_t kProgressFiles = 16;

enum { kKey = 1, kOutput, kForce, kJobs };

constexpr OptionDecl kSignFileOptions[] = {
    {kKey, 0, "key", "CONTAINER"},
    {kOutput, 'o', "output", "OUT"},
    {kForce, 0, "force", nullptr},
    {kJobs, 'j', "jobs", "N"},
};

struct SignFileRun {
  std::string key_path;  // --key CONTAINER, the last one given
  OutputChoice output;   // -o OUT; --force also replaces a foreign record
  unsigned jobs = 1;
  std::vector<std::string> files;

  bool FromStdin() const { return files.size() == 1 && files[0] == "-"; }
  bool NamesStdin() const {
    for (const std::string& f : files)
      if (f == "-") return true;
    return false;
  }
};

using Rule = OptionRule<SignFileRun>;

// The cross-checks of the options, in the order they are made.
constexpr Rule kSignFileRules[] = {
    {[](const SignFileRun& o) { return o.key_path.empty(); }, "--key CONTAINER is required"},
    {[](const SignFileRun& o) { return o.files.empty(); }, "no FILE to sign"},
    {[](const SignFileRun& o) { return o.output.given && o.files.size() != 1; },
     "-o OUT takes one FILE"},
    {[](const SignFileRun& o) { return o.NamesStdin() && !(o.FromStdin() && o.output.given); },
     "standard input (-) is signed into a new file: -o OUT -"},
};

}  // namespace

const CommandDecl kSignFileCommand = {"sign-file", "sign files in place with a key container",
                                      kSignFileHelp, kSignFileOptions, CmdSignFile};

namespace {

int ParseSignFile(const std::vector<std::string>& args, SignFileRun* o) {
  const CommandDecl& cmd = kSignFileCommand;
  ParsedArgs parsed;
  const int done = ParseArgs(args, cmd, &parsed);
  if (done >= 0) return done;
  o->files = std::move(parsed.operands);
  for (const GivenOption& g : parsed.options) {
    if (g.id == kKey) {
      o->key_path = g.value;
    } else if (g.id == kJobs) {
      if (!ParseJobs(g.value, &o->jobs))
        return BadValue(cmd, g, "a number of threads from 1 to " + std::to_string(kMaxJobs));
    } else {
      const int refused = TakeOutput(cmd, g, kOutput, kForce, &o->output);
      if (refused >= 0) return refused;
    }
  }
  return CheckRules(cmd, *o, kSignFileRules);
}

// What went wrong with one file, after its name and role.
std::string FileFailureWords(const issuer::SignFileResult& r) {
  switch (r.status) {
    case issuer::SignFileStatus::kNoContent:
      return r.detail + "; nothing to sign";
    case issuer::SignFileStatus::kUnreadable:
    case issuer::SignFileStatus::kTooLarge:
      return r.detail;
    default:
      return r.detail + "; the file is left unchanged";
  }
}

// Why standard input was not signed, said; false for kOk.
bool StandardInputRefused(issuer::SignFileStatus status, bool empty) {
  switch (status) {
    case issuer::SignFileStatus::kOk:
      return false;
    case issuer::SignFileStatus::kNoContent:
      Error("data", "-",
            empty ? "is empty; nothing to sign"
                  : "has no content, only signature records; nothing to sign");
      return true;
    case issuer::SignFileStatus::kTooLarge:
      Error("data", "-", kTooLargeWords);
      return true;
    case issuer::SignFileStatus::kTooManyRecords:
      Error("data", "-",
            "would carry more than " + std::to_string(cf::kMaxTrailerRecords) +
                " signature records, more than a verifier reads");
      return true;
    case issuer::SignFileStatus::kForeignRecord:
      Error("data", "-",
            "carries a record of the same key id that does not verify under this key (another "
            "key whose holder name starts with the same 22 bytes, or a damaged record); "
            "--force replaces the record");
      return true;
    default:
      Error("data", "-", "the signature could not be made");
      return true;
  }
}

// Signs standard input into the new file OUT: held whole and signed in
// memory while it is small; beyond that its content goes through the digest
// into OUT as it comes, but for what may still turn out to be trailer
// (ReadStreamTail).
int SignStandardInput(cf::SigningKey* key, const issuer::SignFileOptions& options) {
  issuer::ContentDigest digest;
  OutputFile output;
  bool streaming = false;
  const auto pass_on = [&](const std::uint8_t* p, std::size_t n) {
    if (!streaming) {
      if (!BeginOutput(options.output, "output", options.replace_output, false, {}, &output))
        return false;
      streaming = true;
    }
    digest.Add(p, n);
    return AddOutput(&output, p, n);
  };
  StreamTail tail;
  if (!ReadStreamTail(pass_on, &tail)) return kExitUsage;
  if (!streaming) {
    std::vector<std::uint8_t> out;
    if (StandardInputRefused(issuer::ResignData(key, tail.held, &out, options.force),
                             tail.held.empty()))
      return kExitUsage;
    if (!WriteOutputFile(options.output, "output", out.data(), out.size(), options.replace_output,
                         false)) {
      return kExitUsage;
    }
  } else {
    // More content than was passed on is still held: at least one byte
    // before the records it ends with always is.
    const auto more = static_cast<std::size_t>(tail.content - tail.base);
    if (!pass_on(tail.held.data(), more)) return kExitUsage;
    std::vector<std::uint8_t> trailer;
    if (StandardInputRefused(
            issuer::ResignTrailer(key, digest, tail.content, tail.held.data() + more,
                                  tail.held.size() - more, options.force, &trailer),
            false)) {
      return kExitUsage;
    }
    if (!AddOutput(&output, trailer.data(), trailer.size()) || !FinishOutput(&output))
      return kExitUsage;
  }
  std::printf("%s\n", ResultLine(options.output, "signed").c_str());
  return StdoutFinished() ? kExitOk : kExitUsage;
}

// What an interrupt leaves undone: the files not signed (in place), or the
// output not written (-o, the interrupt's own words). Caught before any
// thread starts, so that every thread leaves the signals to it; the words
// read what this object holds, and are dropped when it goes.
class UndoneFiles {
 public:
  explicit UndoneFiles(const SignFileRun& o)
      : files_(o.files),
        finished_(new std::atomic<bool>[files_.size()]),
        signed_(new std::atomic<bool>[files_.size()]) {
    for (std::size_t i = 0; i < files_.size(); ++i) {
      finished_[i] = false;
      signed_[i] = false;
    }
    if (o.output.given) {
      common::CatchInterrupts();
    } else {
      common::CatchInterrupts([this]() { return Words(); });
    }
  }
  ~UndoneFiles() { common::ForgetUndoneWords(); }
  UndoneFiles(const UndoneFiles&) = delete;
  UndoneFiles& operator=(const UndoneFiles&) = delete;

  // Set in the step of file i's rename into place.
  std::atomic<bool>* Committed(std::size_t i) { return &signed_[i]; }
  // File i is reported.
  void Finished(std::size_t i) { finished_[i] = true; }

 private:
  std::string Words() const {
    std::vector<std::size_t> left;
    for (std::size_t i = 0; i < files_.size(); ++i) {
      if (!finished_[i].load() && !signed_[i].load()) left.push_back(i);
    }
    if (left.empty()) return std::string();
    std::string words = std::to_string(left.size()) + " of " + std::to_string(files_.size()) +
                        (files_.size() == 1 ? " file not signed: " : " files not signed: ");
    constexpr std::size_t kShown = 10;
    for (std::size_t k = 0; k < left.size() && k < kShown; ++k)
      words += (k == 0 ? "" : ", ") + QuoteName(files_[left[k]]);
    if (left.size() > kShown) words += ", and " + std::to_string(left.size() - kShown) + " more";
    return words;
  }

  const std::vector<std::string>& files_;
  const std::unique_ptr<std::atomic<bool>[]> finished_;
  const std::unique_ptr<std::atomic<bool>[]> signed_;
};

// The keys the run signs with, all loaded from the one container: the first
// for the calling thread, and one more for each further thread of -j N
// (fewer when one cannot be loaded). False after saying why there is none.
bool LoadKeys(const SignFileRun& o, std::vector<issuer::SigningKeyPtr>* keys) {
  std::vector<std::uint8_t> blob;
  if (!ReadKeyContainer(o.key_path, &blob)) return false;
  issuer::SigningKeyPtr first = LoadKeyContainer(o.key_path, blob);
  const bool loaded = static_cast<bool>(first);
  if (loaded) {
    keys->push_back(std::move(first));
    const std::size_t threads = o.FromStdin() ? 1 : std::min<std::size_t>(o.jobs, o.files.size());
    for (std::size_t t = 1; t < threads; ++t) {
      issuer::SigningKeyPtr k;
      if (issuer::LoadSigningKey(blob.data(), blob.size(), &k) != 0) break;
      keys->push_back(std::move(k));
    }
  }
  cf::SecureWipe(blob.data(), blob.size());
  return loaded;
}

// One file's result: "FILE: signed" (OUT with -o), or why not on standard
// error. False when it was not signed.
bool ReportFile(const SignFileRun& o, const std::string& file, bool is_key,
                const issuer::SignFileResult& r, const std::string& key_id) {
  if (is_key) {
    Error("data", file, "is the key container itself; it is not signed");
    return false;
  }
  if (r.status == issuer::SignFileStatus::kOk) {
    std::printf("%s\n", ResultLine(o.output.given ? o.output.path : file, "signed").c_str());
    std::fflush(stdout);
    return true;
  }
  if (r.status == issuer::SignFileStatus::kForeignRecord) {
    Error("data", file,
          "carries a record of key id " + QuoteName(key_id) +
              " that does not verify under this key (another key whose holder name starts "
              "with the same 22 bytes, or a damaged record); the file is left unchanged "
              "(--force replaces the record)");
  } else if (r.about_output) {
    Error("output", o.output.path,
          r.status == issuer::SignFileStatus::kSameFile
              ? r.detail + "; without -o the file is signed in place"
          : r.status == issuer::SignFileStatus::kOutputExists
              ? r.detail + " (use --force to overwrite it)"
              : r.detail);
  } else {
    Error("data", file, FileFailureWords(r));
  }
  return false;
}

}  // namespace

int CmdSignFile(const std::vector<std::string>& args) {
  SignFileRun o;
  const int parsed = ParseSignFile(args, &o);
  if (parsed >= 0) return parsed;
  const std::vector<std::string>& files = o.files;
  const std::size_t count = files.size();
  // The key container is an input: neither OUT nor a file signed in place
  // may be it (signing it would leave no container).
  const std::vector<ReadFileName> key_file = {{o.key_path, "the key container"}};
  if (o.output.given && SameAsInput(o.output.path, key_file) != nullptr) {
    Error("output", o.output.path, "is the key container itself; name another file to write");
    return kExitUsage;
  }
  const bool from_stdin = o.FromStdin();
  if (from_stdin) SetStdinBinary();
  issuer::SignFileOptions options;
  options.output = o.output.path;
  options.force = o.output.force;
  options.replace_output = o.output.force;

  UndoneFiles undone(o);
  std::vector<issuer::SigningKeyPtr> keys;
  if (!LoadKeys(o, &keys)) return kExitUsage;
  if (from_stdin) return SignStandardInput(keys[0].get(), options);
  const std::string key_id(reinterpret_cast<const char*>(keys[0]->holder_name),
                           static_cast<std::size_t>(cf::kKeyIdSize));

  // In place, the key container itself is not signed.
  std::vector<char> is_key(count, 0);
  for (std::size_t i = 0; i < count; ++i)
    is_key[i] = !o.output.given && SameAsInput(files[i], key_file) != nullptr;
  const bool parallel = keys.size() > 1;
  const bool show_progress = count >= kProgressFiles || parallel;
  Progress progress("sign-file");
  std::size_t failed = 0;
  std::vector<issuer::SignFileResult> results(count);
  RunInOrder(
      count, static_cast<unsigned>(keys.size()),
      [&](std::size_t i, unsigned worker) {
        if (is_key[i]) return;
        issuer::SignFileOptions mine = options;
        mine.committed = undone.Committed(i);
        // A few files, one at a time: a large one shows how far its copy has come.
        Progress one("sign-file " + QuoteName(files[i]), true);
        if (!show_progress) {
          mine.progress = [&one](std::uint64_t copied, std::uint64_t total) {
            if (total >= kLargeFileBytes) one.Update(copied, total);
          };
        }
        results[i] = issuer::SignFileWithKey(keys[worker].get(), files[i], mine);
      },
      [&](std::size_t i) {
        undone.Finished(i);
        if (!is_key[i]) progress.Done();
        if (!ReportFile(o, files[i], is_key[i] != 0, results[i], key_id)) ++failed;
        if (show_progress) progress.Update(i + 1, count);
      });
  progress.Done();
  if (!StdoutFinished()) return kExitUsage;
  if (failed != 0) {
    if (count > 1) {
      Error(std::to_string(failed) + " of " + std::to_string(count) + " files could not be signed");
    }
    return kExitUsage;
  }
  return kExitOk;
}

}  // namespace cli
