// cfcrypt strip: the content of signed data, without its signature records.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "args/options.h"
#include "commands/commands.h"
#include "files/files.h"
#include "issuer/sign_file.h"
#include "output/diagnostics.h"
#include "output/names.h"
#include "output/progress.h"
#include "output/streams.h"
#include "sign/record.h"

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
    "  --force           replace OUT if it exists (OUT may then be FILE itself,\n"
    "                    which without --force is refused as such)\n"
    "\n"
    "OUT is written whole under a temporary name beside it and renamed into\n"
    "place, so it is never seen half written.\n"
    "\n"
    "Exit status (the same for every cfcrypt command): 0 success, 1 a signature\n"
    "or check that failed (strip makes no check), 2 usage, input or I/O error:\n"
    "a FILE that is missing, unreadable or not signed data, or an OUT that\n"
    "exists or cannot be written.\n";

enum { kOutput = 1, kForce };

constexpr std::size_t kPiece = std::size_t{1} << 20;
constexpr std::uint64_t kRecord = static_cast<std::uint64_t>(cf::kRecordSize);

// Where the content goes: standard output, or OUT through a temporary that
// is created when the first byte is ready.
class Sink {
 public:
  // input: the file read ("-" for standard input).
  Sink(const OutputChoice& a, std::string input) : a_(a), input_(std::move(input)) {}
  bool Add(const std::uint8_t* p, std::size_t n) {
    if (!a_.given) return n == 0 || std::fwrite(p, 1, n, stdout) == n || StdoutFinished();
    if (!begun_) {
      // Named for what it is rather than as an output that exists already.
      if (!a_.force && input_ != "-" && SameAsInput(a_.path, {{input_, "FILE"}}) != nullptr) {
        Error("output", a_.path,
              "is the file to strip itself (--force replaces it with its content, without "
              "its signature records)");
        return false;
      }
      if (!BeginOutput(a_.path, "output", a_.force, false, {}, &out_)) return false;
      begun_ = true;
    }
    return AddOutput(&out_, p, n);
  }
  bool Finish(common::OpenedFile* source) {
    if (!a_.given) return StdoutFinished();
    return Add(nullptr, 0) && FinishOutput(&out_, source);
  }

 private:
  const OutputChoice& a_;
  const std::string input_;
  OutputFile out_;
  bool begun_ = false;
};

bool EmptyError(const std::string& path) {
  Error("data", path, "is empty; it holds no signature record to strip");
  return false;
}

bool NotSignedError(const std::string& path) {
  Error("data", path, "is not signed: it does not end with a signature record");
  return false;
}

bool NoContentError(const std::string& path) {
  Error("data", path, "has no content, only signature records");
  return false;
}

// A regular file: its trailer found from the end, however many records it
// has, then its content copied a piece at a time.
bool StripFile(const std::string& path, const OutputChoice& a) {
  common::OpenedFile file;
  const int e = common::OpenForReading(nullptr, path, common::OpenOptions{}, &file);
  if (e != 0) {
    Error("data", path, DescribeErrno(e));
    return false;
  }
  if (file.info.kind != FileKind::kRegular) {
    Error("data", path, file.info.kind == FileKind::kFolder ? kFolderWords : kNotRegularWords);
    return false;
  }
  struct Closer {
    common::OpenedFile* f;
    ~Closer() { common::CloseFile(f); }
  } closer{&file};
  Progress* progress_line = nullptr;  // while the content is copied
  const std::uint64_t size = file.info.size;
  if (size > kMaxFileSize) {
    Error("data", path, kTooLargeWords);
    return false;
  }
  if (size == 0) return EmptyError(path);
  const auto read_at = [&](std::uint64_t at, std::uint8_t* buffer, std::size_t n) {
    bool shrank = false;
    const int r = common::ReadAt(file, at, buffer, n, &shrank);
    if (r == 0) return true;
    if (progress_line != nullptr) progress_line->Done();
    Error("data", path, shrank ? std::string(kShrankWords) : DescribeErrno(r));
    return false;
  };
  std::vector<std::uint8_t> piece(static_cast<std::size_t>(std::min<std::uint64_t>(size, kPiece)));
  // The trailer scan without a limit on the number of records, each record
  // keeping one byte of content ahead of it.
  std::uint64_t content = size;
  for (bool more = true; more && content > kRecord;) {
    const std::uint64_t count = std::min<std::uint64_t>(kPiece / kRecord, (content - 1) / kRecord);
    const auto n = static_cast<std::size_t>(count * kRecord);
    if (!read_at(content - n, piece.data(), n)) return false;
    for (std::size_t end = n; end != 0; end -= static_cast<std::size_t>(kRecord)) {
      if (!issuer::IsRecordShaped(piece.data() + end - kRecord)) {
        more = false;
        break;
      }
      content -= kRecord;
    }
  }
  if (content == size) return NotSignedError(path);
  // The first block is never taken as a record (every record signs at least
  // one byte), so data made of records alone keeps one of them as content.
  if (content == kRecord) {
    if (!read_at(0, piece.data(), static_cast<std::size_t>(kRecord))) return false;
    if (issuer::IsRecordShaped(piece.data())) return NoContentError(path);
  }
  Sink sink(a, path);
  if (!a.given) SetStdoutBinary();
  Progress progress("strip " + QuoteName(path), true);
  progress_line = &progress;
  for (std::uint64_t at = 0; at < content;) {
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(content - at, kPiece));
    if (!read_at(at, piece.data(), n)) return false;
    if (!sink.Add(piece.data(), n)) {
      progress.Done();
      return false;
    }
    at += n;
    if (content >= kLargeFileBytes) progress.Update(at, content);
  }
  progress.Done();
  return sink.Finish(&file);
}

// Standard input: the content goes out as it comes, but for what may still
// turn out to be trailer (ReadStreamTail).
bool StripStream(const OutputChoice& a) {
  const std::string path = "-";
  if (!a.given) SetStdoutBinary();
  Sink sink(a, path);
  StreamTail tail;
  if (!ReadStreamTail([&sink](const std::uint8_t* p, std::size_t n) { return sink.Add(p, n); },
                      &tail)) {
    return false;
  }
  if (tail.size == 0) return EmptyError(path);
  if (tail.content == tail.size) return NotSignedError(path);
  if (tail.content == kRecord && tail.base == 0 && issuer::IsRecordShaped(tail.held.data()))
    return NoContentError(path);
  return sink.Add(tail.held.data(), static_cast<std::size_t>(tail.content - tail.base)) &&
         sink.Finish(nullptr);
}

constexpr OptionDecl kStripOptions[] = {
    {kOutput, 'o', "output", "OUT"},
    {kForce, 0, "force", nullptr},
};

struct StripOptions {
  std::vector<std::string> operands;  // the FILE
  OutputChoice output;
};

using Rule = OptionRule<StripOptions>;

// The cross-checks of the options, in the order they are made.
constexpr Rule kStripRules[] = {
    {[](const StripOptions& o) { return o.operands.size() != 1; }, "strip takes one FILE"},
    {[](const StripOptions& o) { return o.output.force && !o.output.given; },
     "--force goes with -o OUT"},
};

}  // namespace

const CommandDecl kStripCommand = {"strip",
                                   "the content of a signed file, without its signature records",
                                   kStripHelp, kStripOptions, CmdStrip};

namespace {

int ParseStrip(const std::vector<std::string>& args, StripOptions* o) {
  const CommandDecl& cmd = kStripCommand;
  ParsedArgs parsed;
  const int done = ParseArgs(args, cmd, &parsed);
  if (done >= 0) return done;
  o->operands = std::move(parsed.operands);
  for (const GivenOption& g : parsed.options) {
    const int refused = TakeOutput(cmd, g, kOutput, kForce, &o->output);
    if (refused >= 0) return refused;
  }
  return CheckRules(cmd, *o, kStripRules);
}

}  // namespace

int CmdStrip(const std::vector<std::string>& args) {
  StripOptions o;
  const int parsed = ParseStrip(args, &o);
  if (parsed >= 0) return parsed;
  const std::string& input = o.operands[0];
  const bool ok = input == "-" ? StripStream(o.output) : StripFile(input, o.output);
  return ok ? kExitOk : kExitUsage;
}

}  // namespace cli
