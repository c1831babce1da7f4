/*
 * Opens, reads and writes the files a command names, turning failures into a printed error and a
 * false result. Reading starts in OpenInput; ReadPieces loops over the opened file and hands
 * chunks to a callback, and ReadWholeFile and ReadStreamTail each supply such a callback. Writing
 * runs in a fixed order on one OutputFile: BeginOutput, AddOutput, FinishOutput. A failed
 * AddOutput or FinishOutput has already abandoned the temporary, so the sequence must stop there.
 */
#include "files/files.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <new>
#include <string>

#include "common/interrupts.h"
#include "core.h"
#include "output/diagnostics.h"
#include "output/streams.h"
#include "sign/record.h"

namespace cli {

InputFile::~InputFile() {
  Close();
}

void InputFile::Close() {
  // Standard input belongs to the process, so it is let go but not closed. Clearing file makes a
  // second call harmless.
  if (file != nullptr && !is_stdin) std::fclose(file);
  file = nullptr;
}

bool OpenInput(const std::string& path, const std::string& role, bool allow_stream, InputFile* in) {
  // Lets one InputFile be used again: the earlier file is closed while is_stdin still describes
  // it, and the fields are reset after that.
  in->Close();
  in->is_stdin = false;
  in->regular = false;
  in->size = 0;
  if (path == "-") {
    SetStdinBinary();
    in->file = stdin;
    in->is_stdin = true;
    return true;
  }
  common::OpenOptions options;
  options.keep_stream = allow_stream;
  common::OpenedFile opened;
  const int e = common::OpenForReading(nullptr, path, options, &opened);
  if (e != 0) {
    Error(role, path, DescribeErrno(e));
    return false;
  }
  const FileKind kind = opened.info.kind;
  if (kind == FileKind::kFolder) {
    Error(role, path, kFolderWords);
    return false;
  }
  if (kind == FileKind::kOther && !allow_stream) {
    Error(role, path, kNotRegularWords);
    return false;
  }
  in->regular = kind == FileKind::kRegular;
  in->size = opened.info.size;
  if (in->regular && in->size > kMaxFileSize) {
    common::CloseFile(&opened);
    Error(role, path, kTooLargeWords);
    return false;
  }
  in->file = common::ToStdio(&opened);
  if (in->file == nullptr) {
    // Taken before CloseFile, which may change errno; zero would describe no error at all.
    const int why = errno == 0 ? EIO : errno;
    common::CloseFile(&opened);
    Error(role, path, DescribeErrno(why));
    return false;
  }
  return true;
}

bool ProbeFile(const std::string& path, FileKind* kind, int* error_number) {
  common::OpenedFile opened;
  *error_number = common::OpenForReading(nullptr, path, common::OpenOptions{}, &opened);
  *kind = opened.info.kind;
  common::CloseFile(&opened);
  return *error_number == 0;
}

namespace {

std::string CreateWords(int e) {
  if (e == ENOENT) return "cannot be created: its folder does not exist";
  return "cannot be created: " + DescribeErrno(e);
}

constexpr const char* kExistsWords = "exists already (use --force to overwrite it)";

}  // namespace

// The result points into inputs, so it is valid while that vector stays unchanged. Inputs that
// cannot be identified are passed over.
const ReadFileName* SameAsInput(const std::string& path, const std::vector<ReadFileName>& inputs) {
  common::FileId target;
  if (common::IdentifyPath(path, &target) != 0) return nullptr;
  for (const ReadFileName& input : inputs) {
    common::FileId id;
    if (common::IdentifyPath(input.path, &id) == 0 && common::SameFile(id, target)) return &input;
  }
  return nullptr;
}

bool BeginOutput(const std::string& path, const std::string& role, bool replace, bool owner_only,
                 const std::vector<ReadFileName>& inputs, OutputFile* out) {
  out->path = path;
  out->role = role;
  out->replace = replace;
  // An interrupt from here on removes the temporary and names the output.
  common::CatchInterrupts();
  common::Writer& w = out->writer;
  int e = common::PrepareWrite(path, &w);
  if (e == EISDIR) {
    Error(role, path, "is a folder; name a file to write");
    return false;
  }
  if (e != 0) {
    Error(role, path, CreateWords(e));
    return false;
  }
  const common::WriteTarget& there = w.target;
  if (there.exists) {
    // Compared before the replace rule, so that even with replace set a file being read is
    // refused, and the message says which one it is.
    for (const ReadFileName& input : inputs) {
      common::FileId id;
      if (common::IdentifyPath(input.path, &id) == 0 && common::SameFile(id, there.info.id)) {
        Error(role, path, "is " + input.what + " itself; name another file to write");
        return false;
      }
    }
    if (there.kind == FileKind::kFolder) {
      Error(role, path, "is a folder; name a file to write");
      return false;
    }
    if (there.info.id.known && there.kind != FileKind::kRegular) {
      Error(role, path, std::string(kNotRegularWords) + "; it is left alone");
      return false;
    }
    if (!replace) {
      Error(role, path, kExistsWords);
      return false;
    }
  }
  common::WriteRules rules;
  rules.replace = replace;
  rules.private_file = owner_only;
  e = common::CreateTemporary(&w, rules);
  if (e != 0) {
    Error(role, path, CreateWords(e));
    return false;
  }
  return true;
}

namespace {

bool WriteFailed(OutputFile* out, int e) {
  // The temporary goes first, whatever the message. EEXIST without replace means the name was
  // taken after BeginOutput found it free, so it gets the same words as there.
  common::AbandonWrite(&out->writer);
  if (e == EEXIST && !out->replace) {
    Error(out->role, out->path, kExistsWords);
    return false;
  }
  Error(out->role, out->path, "cannot be written: " + DescribeErrno(e));
  return false;
}

}  // namespace

bool AddOutput(OutputFile* out, const void* data, std::size_t n) {
  const int e = common::WriteBytes(&out->writer, data, n);
  return e == 0 || WriteFailed(out, e);
}

bool FinishOutput(OutputFile* out, common::OpenedFile* source) {
  const int e = common::CommitWrite(&out->writer, source);
  return e == 0 || WriteFailed(out, e);
}

bool WriteOutputFile(const std::string& path, const std::string& role, const void* data,
                     std::size_t n, bool replace, bool owner_only,
                     const std::vector<ReadFileName>& inputs) {
  OutputFile out;
  return BeginOutput(path, role, replace, owner_only, inputs, &out) && AddOutput(&out, data, n) &&
         FinishOutput(&out);
}

bool ReadWholeFile(const std::string& path, const std::string& role, std::vector<std::uint8_t>* out,
                   std::size_t limit, const std::string& limit_words) {
  out->clear();
  return ReadPieces(path, role, limit, limit_words, [&](const std::uint8_t* p, std::size_t n) {
    // Caught here because an exception passing through ReadPieces would skip the wipe of its
    // chunk. Returning false ends its loop normally, and *out keeps the earlier pieces.
    try {
      out->insert(out->end(), p, p + n);
    } catch (const std::bad_alloc&) {
      // A 32-bit process runs out of address space long before 2 GiB.
      Error(role, path, "not enough memory to read it");
      return false;
    }
    return true;
  });
}

bool ReadPieces(const std::string& path, const std::string& role, std::uint64_t limit,
                const std::string& limit_words, const PassOn& piece) {
  InputFile in;
  if (!OpenInput(path, role, false, &in)) return false;
  if (in.regular && in.size > limit) {
    Error(role, path, "is " + std::to_string(in.size) + " bytes; " + limit_words);
    return false;
  }
  std::uint8_t chunk[1 << 16];
  std::uint64_t total = 0;
  bool ok = true;
  for (;;) {
    std::size_t want = sizeof chunk;
    // Asks for at most one byte past the limit, enough to tell a file that just fits from a longer
    // one. With a limit of 313 the first read wants 314: 313 bytes are a short read and pass, 314
    // are refused before piece sees them.
    if (total + want > limit + 1) want = static_cast<std::size_t>(limit + 1 - total);
    const std::size_t got = want == 0 ? 0 : std::fread(chunk, 1, want, in.file);
    total += got;
    if (total > limit) {
      Error(role, path, "holds more than " + std::to_string(limit) + " bytes; " + limit_words);
      ok = false;
      break;
    }
    if (got != 0 && !piece(chunk, got)) {
      ok = false;
      break;
    }
    // A short read is either the end or an error, and ferror tells which. Pieces handed on before
    // a failure are not taken back, so a caller must discard them itself when this returns false.
    if (got < want || want == 0) {
      if (std::ferror(in.file)) {
        Error(role, path, DescribeErrno(errno == 0 ? EIO : errno));
        ok = false;
      } else if (in.regular && total < in.size) {
        Error(role, path, kShrankWords);
        ok = false;
      }
      break;
    }
  }
  // The file may be a private key container.
  cf::SecureWipe(chunk, sizeof chunk);
  return ok;
}

bool ReadStreamTail(const PassOn& pass_on, StreamTail* tail) {
  constexpr std::uint64_t kRecord = static_cast<std::uint64_t>(cf::kRecordSize);
  constexpr std::size_t kPiece = std::size_t{1} << 20;
  constexpr std::uint64_t kLastBytes = 2 * kRecord + 2;
  cf::RecordRuns runs = {};
  std::vector<std::uint8_t>& held = tail->held;
  held.clear();
  // Room for all that is held at once, so that the buffer never moves.
  held.reserve(static_cast<std::size_t>(kHoldWhole) + kPiece + (std::size_t{1} << 16));
  std::uint64_t& base = tail->base;
  base = 0;
  const auto piece = [&](const std::uint8_t* p, std::size_t n) {
    const std::size_t from = held.size();
    held.insert(held.end(), p, p + n);
    cf::NoteRecordRuns(&runs, held.data(), from, held.size(), base);
    const std::uint64_t now = base + held.size();
    if (now <= kHoldWhole) return true;
    // Keeps room for one record beyond the longest open run, and a byte before that. With 64-byte
    // records and a run of 3 this is 64 * 4 + 1 = 257 bytes; with no run it is 65, so the floor of
    // 2 * 64 + 2 = 130 applies.
    const std::uint64_t keep =
        std::max(kRecord * (cf::LongestOpenRun(runs, now) + 1) + 1, kLastBytes);
    // Waits until more than a piece can go, because the erase below moves the kept bytes to the
    // front and would otherwise run for every chunk.
    if (held.size() <= keep + kPiece) return true;
    const auto out = static_cast<std::size_t>(held.size() - keep);
    if (!pass_on(held.data(), out)) return false;
    held.erase(held.begin(), held.begin() + static_cast<std::ptrdiff_t>(out));
    base += out;
    return true;
  };
  if (!ReadPieces("-", "data", kMaxFileSize, kTooLargeWords, piece)) return false;
  tail->size = base + held.size();
  // An offset in the whole stream, so its place in held is content - base. Two 64-byte records
  // ending 1000 bytes of data give 1000 - 128 = 872.
  tail->content = tail->size - cf::RecordsEndingAt(runs, tail->size) * kRecord;
  return true;
}

}  // namespace cli
