// The tools' file layer: how every tool opens the files it reads and writes
// the files it makes. file_io_posix.cpp and file_io_win32.cpp hold the
// system's part, file_io.cpp the rules on top.
//
// Reading. A file is opened without blocking (a FIFO without a writer, a
// device or a terminal would otherwise hold the open forever), looked at
// through its own descriptor, and kept open only when it is a regular file
// (or a stream, where the caller reads pipes by name). A reader that replaces
// the file it reads takes a lock on it that every such run takes.
//
// Writing. Every file is written the same way, whatever it holds:
//
//   1. The target's folder is opened once (PrepareWrite). Every later step
//      is taken relative to that folder: the look at what the name holds
//      now, the removal of temporaries that killed runs left behind, the
//      temporary's creation, its owner and mode, the flush and the rename.
//      A folder swapped for a link in the middle of a run can then only make
//      the run fail, never put a file anywhere else. (POSIX: a descriptor of
//      the folder with openat, fstatat, renameat; Windows: a handle of the
//      folder held without delete sharing, which keeps it from being renamed
//      or removed until the write ends.)
//   2. The bytes go to a new temporary file beside the target, named
//      .NAME.cfcrypt-XXXXXXXX (IsTemporaryName): the first free of sixteen
//      names, 00000000 to 0000000f, after the stale ones among them went,
//      created exclusively and never through a link. A NAME too long for
//      that to fit in a file name of 255 bytes is shortened (TemporaryStem).
//      POSIX locks it (flock, exclusive, without waiting: it is owner-only,
//      so no one else can hold it) from its creation until it is renamed or
//      removed, which tells a live run's temporary from one a killed run
//      left; Windows keeps it open without sharing while it is written.
//   3. Its mode: every temporary is created 0600, so that no other user can
//      open it, and it takes its final mode only once it is whole and
//      flushed. A private file stays 0600, whatever it replaces. A copy of
//      another file (rules.like) takes that file's owner and group where
//      this process may (keep_owner) and its mode limited to the owner's
//      bits before its first byte, and its full mode at the end; set-user-ID
//      is dropped when the copy's owner is not the file's, set-group-ID when
//      either its owner or its group differs (as cp does). Any other file
//      that replaces one takes the replaced file's permission bits (without
//      set-ID or sticky bits) at the end; a new one ends 0666 less the umask.
//   4. It is flushed to the disk and renamed over the target in one step;
//      without rules.replace a target that appeared meanwhile is never
//      replaced (the rename refuses an existing name). The folder is flushed
//      after the rename. A failure at any step removes the temporary and
//      leaves the target as it was.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace common {

enum class FileKind { kRegular, kFolder, kOther };

// What tells two names of one file apart from two files: device and inode
// (volume serial number and file index on Windows).
struct FileId {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  bool known = false;
};
inline bool SameFile(const FileId& a, const FileId& b) {
  return a.known && b.known && a.device == b.device && a.inode == b.inode;
}

struct FileInfo {
  FileKind kind = FileKind::kOther;
  std::uint64_t size = 0;   // of a regular file
  std::uint32_t mode = 0;   // permission bits, set-ID and sticky included (POSIX)
  std::uint32_t owner = 0;  // user and group (POSIX)
  std::uint32_t group = 0;
  FileId id;
};

// The identity of the file path names, through links; "-" is standard input.
// 0 or an error number.
int IdentifyPath(const std::string& path, FileId* id);

// ---------------------------------------------------------------- reading

// A folder held open: the place every step of a write is taken in.
struct Folder {
  std::intptr_t handle = -1;  // a descriptor, or a HANDLE on Windows
  std::string path;           // as named ("." for none), for Windows and for words
};
void CloseFolder(Folder* folder);

struct OpenOptions {
  // Keep a FIFO, a device or a socket open too (read as a stream); a FIFO is
  // then opened again in blocking mode, which waits for its writer.
  bool keep_stream = false;
  // Take the lock that every run replacing the file takes, waiting for it
  // while another process holds it, and check that the name still leads to
  // the file that was locked (a run that held it may have renamed a new
  // file over it), starting over when it does not (kKeptReplaced after many
  // tries). POSIX locks the file itself (flock); Windows cannot rename over
  // an open file, so there the lock is a named mutex of the file's full
  // path, taken before the file is opened, and the file is opened with a
  // sharing mode that keeps writers out. The lock lasts until CloseFile.
  //
  // The wait has an end: after a moment it is said on standard error who
  // holds the lock (SayWaiting, common/interrupts.h), and after
  // LockWaitLimit() the open fails with kLockHeld. Interrupts end it at any
  // time: no interrupt's lock is held while it waits.
  bool lock = false;
};

// How long OpenOptions::lock waits for a lock that another process holds:
// 30 seconds, unless a test sets another bound.
int LockWaitMilliseconds();
void SetLockWaitMilliseconds(int milliseconds);

struct OpenedFile {
  std::intptr_t handle = -1;  // a descriptor, or a HANDLE on Windows
  std::intptr_t lock = -1;    // Windows: the named mutex of OpenOptions::lock
  FileInfo info;
};

// Opens name in folder (null: name is a path of its own) for reading without
// blocking. 0 with out->info.kind telling what was found; the file stays open
// when it is regular or a kept stream, and is closed again otherwise (a
// folder, a special file not kept). Otherwise an error number.
int OpenForReading(const Folder* folder, const std::string& name, const OpenOptions& options,
                   OpenedFile* out);

// Reads exactly n bytes at offset: 0, or an error number, with *shrank set
// when the file ended first.
int ReadAt(const OpenedFile& file, std::uint64_t offset, void* buffer, std::size_t n, bool* shrank);
int CurrentSize(const OpenedFile& file, std::uint64_t* size);
// Hands the open file to a stdio stream for sequential reading ("rb"); the
// stream then owns it (file->handle is -1). Null on failure, the file still
// open.
std::FILE* ToStdio(OpenedFile* file);
void CloseFile(OpenedFile* file);

// ---------------------------------------------------------------- writing

struct WriteRules {
  bool replace = false;            // an existing target is replaced; refused otherwise
  bool private_file = false;       // 0600 from its creation on, whatever it replaces
  const FileInfo* like = nullptr;  // a copy of this file: its mode (see above)
  bool keep_owner = false;         // ... and its owner and group where this process may
};

// What the target's name holds when PrepareWrite looks, from the folder.
struct WriteTarget {
  bool exists = false;                 // anything at all, a link that leads nowhere included
  bool is_link = false;                // a symbolic link (which the rename replaces, never follows)
  FileKind kind = FileKind::kRegular;  // what it leads to, when it exists
  FileInfo info;                       // of what it leads to, when that exists
};

// The step at which a write failed, for the words.
enum class WriteFault { kNone, kCreate, kMode, kWrite, kFlush, kRename };

struct Writer {
  Folder folder;
  std::string name;  // the target's name in folder
  std::string path;  // the target as named
  WriteTarget target;
  WriteRules rules;
  std::intptr_t temp = -1;  // the temporary, while open
  std::string temp_name;    // its name in folder, while it is there
  std::uint32_t final_mode = 0;
  bool chmod_at_end = false;
  std::int64_t started = 0;  // when PrepareWrite ran (the system's file time)
  WriteFault fault = WriteFault::kNone;
  // Set, when given, in the same step as the rename: an interrupt
  // (common/interrupts.h) sees either the temporary or this.
  std::atomic<bool>* committed = nullptr;
  Writer() = default;
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;
  ~Writer();  // abandons an unfinished write
};

// Opens path's folder and looks at what path's name holds there (into
// w->target); the write is under way from here on, as an interrupt sees it.
// 0, or an error number: the folder cannot be opened (ENOENT when
// it does not exist), or the name is a folder's (EISDIR: "dir/", ".", "..").
int PrepareWrite(const std::string& path, Writer* w);

// Removes, from the writer's folder, temporaries of the target's name that
// killed runs left: regular files last written before PrepareWrite ran that
// no live run holds (POSIX: only one that can be locked at once, removed
// while that lock is held; Windows: a live run's temporary is open without
// sharing, so deleting it fails anyway). Each of the names a temporary of
// that file can have is looked at (TemporaryNameFor); the folder is not
// listed, so a write costs the same however many files the folder holds.
void RemoveStaleTemporaries(Writer* w);

// Creates the temporary under the rules (removing stale ones first): under
// the first free slot's name, or when every one is taken (live runs, or names
// another user planted), under a random name that no later write looks at.
// 0, or an error number.
int CreateTemporary(Writer* w, const WriteRules& rules);

// Appends n bytes to the temporary. 0, or an error number.
int WriteBytes(Writer* w, const void* data, std::size_t n);

// Flushes the temporary, gives it its final mode, renames it over the target
// (or, without replace, to the target's name only while that is free: EEXIST
// otherwise), flushes the folder and closes everything. source, when given,
// is the file being read, which Windows closes before the rename (its lock
// stays). 0, or an error number, the temporary removed.
int CommitWrite(Writer* w, OpenedFile* source = nullptr);

// CommitWrite in its three steps, for writes that are committed together
// (common/file_group.h): the temporary flushed and given its final mode
// (an error number; the temporary stays), the rename, under an
// InterruptHold the caller holds (an error number; the temporary stays),
// and the folder flushed and everything closed.
int FlushForCommit(Writer* w);
int RenameHeld(Writer* w, OpenedFile* source = nullptr);
void FinishCommit(Writer* w);

// Removes the temporary (while still locked) and closes everything.
void AbandonWrite(Writer* w);

// The temporaries' names: the one of slot (0 to 15) for a file named name,
// .STEM.cfcrypt-0000000S, and whether a name (without its folder) has a
// temporary's form (any eight hexadecimal digits). STEM is the file's name,
// or for a name of more than kLongestStem bytes, which would make the
// temporary's longer than the 255 bytes file systems allow, its first bytes
// (whole UTF-8 characters, up to 220 of them), "~" and a 16-digit hash of the
// whole name: so a name of any length can be written, under the same rules.
inline constexpr std::size_t kLongestStem = 255 - 18;
std::string TemporaryStem(const std::string& name);
// The 64-bit hash TemporaryStem uses (FNV-1a), also for names of locks.
std::uint64_t NameHash(const std::string& name);
std::string TemporaryNameFor(const std::string& name, int slot);
std::string RandomTemporaryName(const std::string& name);
bool IsTemporaryName(const std::string& name);
// Whether the file at path, a temporary by its name, is held by a live run:
// POSIX, its lock is taken; Windows, it is open without sharing.
bool TemporaryHeld(const std::string& path);

// Points in a write where a test looks, or changes the world, between two
// steps: the folder opened, the temporary created, the temporary written whole
// and flushed (before its final mode and the rename), the file renamed into
// place (before the folder is flushed). temporary is the temporary's path as
// the folder was named (empty at kFolderOpened and kRenamed). Null (the
// default) for none.
enum class WriteStep { kFolderOpened, kTemporaryCreated, kTemporaryWritten, kRenamed };
using WriteStepHook = void (*)(WriteStep step, const std::string& temporary);
void SetWriteStepHook(WriteStepHook hook);

// ---------------------------------------------------------------- the process

// Makes sure standard input, output and error are open, on the null device
// where they are not: otherwise the next file the process opens takes the
// number of a missing one, and what is printed to standard output or error
// goes into that file. Every tool calls it first in main(), before any
// thread starts or any file is opened. False when the null device cannot be
// opened (the tool then ends at once with status 2).
bool OpenStandardStreams();

// ---------------------------------------------------------------- the system's part

namespace os {
// The system's current file time, comparable with LastWritten.
std::int64_t FileTimeNow();
int OpenFolder(const std::string& path, Folder* out);
// What name holds in folder: 0 with *target filled (exists false for
// nothing), or an error number.
int LookAt(const Folder& folder, const std::string& name, WriteTarget* target);
// Creates name in the writer's folder, exclusively, owner-only, never
// through a link, and (POSIX) locks it without waiting: EEXIST when the name
// is taken, or when something else got hold of the new file first.
int CreateExclusive(Writer* w, const std::string& name);
// The mode a new file gets from this process's umask: 0666 less it.
std::uint32_t NewFileMode();
int SetOwnerAndMode(Writer* w, bool set_owner, std::uint32_t owner, std::uint32_t group,
                    std::uint32_t mode);
// The temporary's owner and group now.
int OwnerOf(Writer* w, std::uint32_t* owner, std::uint32_t* group);
int Flush(Writer* w);
int ChangeMode(Writer* w, std::uint32_t mode);
int Rename(Writer* w, bool replace, OpenedFile* source);
// After the rename: the folder flushed, so that the rename reaches the disk.
void FlushFolder(Writer* w);
void Remove(Writer* w);
void CloseTemporary(Writer* w);
// Removes the temporary name from folder when it is stale: a regular file
// last written before `before` that no live run holds (see
// RemoveStaleTemporaries).
void RemoveIfStale(const Folder& folder, const std::string& name, std::int64_t before);
int WriteAll(std::intptr_t handle, const void* data, std::size_t n);
}  // namespace os

}  // namespace common
