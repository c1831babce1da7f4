// Files as the command line opens and writes them.
//
// Every file a command reads is opened without blocking (a FIFO would
// otherwise hold the open forever), checked to be a regular file, and only
// then read; "-" is standard input, read as a stream. A command that reads
// pipes by name as sha1sum does (digest) says so with allow_stream. Every
// file a command writes is created exclusively without following a link,
// readable by its owner alone where it is private, and put in place by a
// rename when it replaces an older file, so a reader sees the old file or
// the new one whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace cli {

// The words for these faults, the same in every command.
inline constexpr const char* kNotRegularWords = "not a regular file";
inline constexpr const char* kFolderWords = "is a folder";
inline constexpr const char* kTooLargeWords = "file too large (2 GiB or more)";
inline constexpr const char* kShrankWords = "shrank while it was read";

// The largest file any command reads: one byte short of 2 GiB.
inline constexpr std::uint64_t kMaxFileSize = 0x7FFFFFFFu;

enum class FileKind { kRegular, kFolder, kOther };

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

// Writes n bytes as the file path. Without replace an existing file (or
// link) is refused ("exists already"); with it the bytes go to a new
// temporary file beside it (named as issuer::TemporaryNameBeside names them)
// that is then renamed over it. A new file is readable by its owner alone
// with owner_only (from its creation on, before any byte is written), else
// 0666 less the umask; a file that replaces another is created owner-only
// and takes the other's permission bits (without set-user-ID, set-group-ID
// or sticky) before the rename. A failure removes what was written and
// prints "cfcrypt: ROLE NAME: WHY".
bool WriteOutputFile(const std::string& path, const std::string& role, const void* data,
                     std::size_t n, bool replace, bool owner_only);

// The platform's part (files_posix.cpp, files_win32.cpp). Each returns 0 or
// an errno value.
namespace os {
// Opens without blocking; a regular file (or a stream, where kept) is left
// open in blocking mode as *file, anything else is closed again. A named
// pipe kept as a stream is opened again in blocking mode, which waits for
// its writer. *kind and
// *size tell what was found.
int OpenRead(const std::string& path, bool keep_stream, std::FILE** file, FileKind* kind,
             std::uint64_t* size);
// A new file, created exclusively, never through a link; mode 0600 when
// owner_only, else 0666 less the umask. With replaced naming an existing
// file, created 0600 and then given its permission bits (mode & 0777). With
// replaced given at all (the file is a temporary), POSIX also locks it
// (flock, exclusive) until ReplaceWith or Discard closes it, as sign-file
// holds its temporaries, so that no run takes it for one left behind.
int CreateNew(const std::string& path, bool owner_only, const std::string& replaced,
              std::FILE** file);
// Flushes a written file to the disk.
int SyncFile(std::FILE* file);
// Renames from, written as file and flushed, over to, replacing it, and
// closes file (on POSIX after the rename, on Windows before it, which cannot
// rename an open file). On failure from is removed.
int ReplaceWith(std::FILE* file, const std::string& from, const std::string& to);
// Removes path, written as file, and closes file.
void Discard(std::FILE* file, const std::string& path);
}  // namespace os

}  // namespace cli
