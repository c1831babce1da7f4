// Files as the command line opens and writes them, over the tools' file
// layer (common/file_io.h).
//
// Every file a command reads is opened without blocking (a FIFO would
// otherwise hold the open forever), checked to be a regular file, and only
// then read; "-" is standard input, read as a stream. A command that reads
// pipes by name as sha1sum does (digest) says so with allow_stream. Every
// file a command writes goes through a new temporary file beside it and a
// rename, with or without --force, so a reader sees the old file (or none)
// or the new one whole, never a part.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "common/file_errors.h"
#include "common/file_io.h"

namespace cli {

// The words for these faults, the same in every command and tool.
using common::kFolderWords;
using common::kMaxFileSize;
using common::kNotRegularWords;
using common::kShrankWords;
using common::kTooLargeWords;

using common::FileKind;

struct InputFile {
  std::FILE* file = nullptr;
  bool is_stdin = false;
  bool regular = false;    // a regular file, whose size is known
  std::uint64_t size = 0;  // its size when regular
  InputFile() = default;
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  ~InputFile();
  void Close();
};

// Opens path ("-": standard input, in binary mode) for reading. Refuses a
// folder ("is a folder") and, unless allow_stream, anything else that is not
// a regular file ("not a regular file"), and a regular file of 2 GiB or
// more. On failure prints "cfcrypt: ROLE NAME: WHY" and returns false.
bool OpenInput(const std::string& path, const std::string& role, bool allow_stream, InputFile* in);

// What kind of file path is, without blocking and without reading it; false
// (with *error_number) when it cannot be opened at all.
bool ProbeFile(const std::string& path, FileKind* kind, int* error_number);

// A file the command reads, which its output must not be: the output is
// refused when it is the same file (device and inode), under any name.
struct ReadFileName {
  std::string path;  // "-" is standard input
  std::string what;  // e.g. "the key container", for "is ... itself"
};

// The one of inputs that path names (device and inode, whatever the
// spelling), or null; a path that names nothing yet names none.
const ReadFileName* SameAsInput(const std::string& path, const std::vector<ReadFileName>& inputs);

// Writes n bytes as the file path, always through a temporary and a rename
// (common/file_io.h). Without replace an existing file (or link) is refused
// ("exists already"), also one that appears while the bytes are written;
// with it the file is replaced. A folder, a special file, or one of the
// files in inputs is never written. A private file (owner_only) is readable
// by its owner alone from its creation on, whatever it replaces; another new
// file is 0666 less the umask, and one that replaces a file takes that
// file's permission bits (without set-user-ID, set-group-ID or sticky). A
// failure removes what was written and prints "cfcrypt: ROLE NAME: WHY".
bool WriteOutputFile(const std::string& path, const std::string& role, const void* data,
                     std::size_t n, bool replace, bool owner_only,
                     const std::vector<ReadFileName>& inputs = {});

// WriteOutputFile in steps, for output that streams: BeginOutput makes the
// same checks and creates the temporary, AddOutput appends to it and
// FinishOutput renames it into place (source, the file being read, as
// common::CommitWrite takes it). Each prints the error as WriteOutputFile
// does and returns false; an output not finished is removed when it goes.
struct OutputFile {
  common::Writer writer;
  std::string path;
  std::string role;
  bool replace = false;
};
bool BeginOutput(const std::string& path, const std::string& role, bool replace, bool owner_only,
                 const std::vector<ReadFileName>& inputs, OutputFile* out);
bool AddOutput(OutputFile* out, const void* data, std::size_t n);
bool FinishOutput(OutputFile* out, common::OpenedFile* source = nullptr);

// Reads a whole regular file ("-" is standard input) into bytes, refusing
// anything else that is not a regular file (see above). A file larger than
// limit is refused before it is read (standard input after limit + 1
// bytes), with "is N bytes; " or "holds more than N bytes; " and limit_words
// (e.g. "a key container has exactly 313"). On failure prints an error
// naming the file and its role and returns false; *out may then hold part of
// the file, and callers reading a secret wipe it. No copy of the bytes is
// left in the function's own buffer.
bool ReadWholeFile(const std::string& path, const std::string& role, std::vector<std::uint8_t>* out,
                   std::size_t limit = 0x7FFFFFFFu,
                   const std::string& limit_words = common::kTooLargeWords);

// Reads path ("-": standard input, in binary mode) a piece at a time (64 KiB
// at most), handing each to piece, in order. Refuses what OpenInput refuses,
// a regular file larger than limit before reading it ("is N bytes; " and
// limit_words), and more than limit bytes of a stream ("holds more than N
// bytes; " and limit_words), a read error and a regular file that shrank
// while it was read. False after printing "cfcrypt: ROLE NAME: WHY", or
// when piece returned false (having said why). No copy of the bytes is left
// in the function's own buffer.
using PassOn = std::function<bool(const std::uint8_t* bytes, std::size_t n)>;
bool ReadPieces(const std::string& path, const std::string& role, std::uint64_t limit,
                const std::string& limit_words, const PassOn& piece);

// Standard input that may end with a trailer of signature records, read as
// a stream: held whole up to kHoldWhole bytes; past that, whenever more
// than a piece (1 MiB) could go, all but what may still turn out to be
// trailer (the longest run of records still open at the end of what has
// come and a byte before it, and never less than its last 130 bytes) is
// handed to pass_on, in order, and dropped. *tail then holds the rest.
// It is read by ReadPieces, as role "data" with a limit of 2 GiB - 1.
// Small data is thus judged whole before anything of it goes on (strip
// writes no output for data that turns out not to be signed).
// False after saying why, or when pass_on returned false.
inline constexpr std::uint64_t kHoldWhole = std::uint64_t{8} << 20;
struct StreamTail {
  std::vector<std::uint8_t> held;  // the data from offset base on
  std::uint64_t base = 0;
  std::uint64_t size = 0;     // of all the data
  std::uint64_t content = 0;  // where the records it ends with start (size: none)
};
bool ReadStreamTail(const PassOn& pass_on, StreamTail* tail);

}  // namespace cli
