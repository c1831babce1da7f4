// What signing a file takes from the operating system beyond the C++
// library: opening the file without waiting on it and under a lock that
// keeps other signing runs out, reading it at an offset, and a temporary copy
// that is private from its first byte. sign_io_posix.cpp and sign_io_win32.cpp
// implement it; sign_file.cpp holds the logic on top.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

namespace issuer::sign_io {

// A file opened for reading.
struct Source {
  std::intptr_t handle = -1;  // descriptor, or a HANDLE on Windows
  std::intptr_t lock = -1;    // Windows: the named mutex held for the file
  std::uint64_t size = 0;     // when it was opened
  std::uint32_t mode = 0;     // permission bits (POSIX)
  std::uint32_t owner = 0;    // user and group (POSIX)
  std::uint32_t group = 0;
};

// Why Open failed.
enum class OpenFailure { kNone, kFolder, kNotRegular, kOther };

// Opens the file at path for reading without waiting on it: a FIFO without a
// writer or a device does not block, and anything but a regular file is
// refused. With lock set, also takes the lock that every signing run takes on
// the file it replaces, waiting for it while another run holds it, and
// checks that path still names the file that was locked (a run that held it
// may have renamed a new file over it), starting over when it does not. The
// lock is released by Close. On failure *error holds the words.
//
// POSIX locks the file itself (flock). Windows cannot rename over a file
// that is open, so there the lock is a named mutex of the file's full path,
// taken before the file is opened and kept after Replace has closed it.
OpenFailure Open(const std::string& path, bool lock, Source* out, std::string* error);

// Reads exactly n bytes at offset. False on an error (*error says which) or
// when the file ends first (*shrank is then set).
bool ReadAt(const Source& source, std::uint64_t offset, void* buffer, std::size_t n, bool* shrank,
            std::string* error);

// The file's current size, or false.
bool CurrentSize(const Source& source, std::uint64_t* size);

void Close(Source* source);

// A temporary file being written.
struct Temporary {
  std::intptr_t handle = -1;
  std::string path;
};

// Creates a new file of the given name exclusively, without following a link
// there, readable and writable by its owner alone. On POSIX it is also locked
// (flock, exclusive) until Replace or Discard, which tells a live run's
// temporary from one a killed run left behind. False with *error when it
// cannot; false with *error empty when the name is taken (pick another).
bool CreatePrivate(const std::string& path, Temporary* out, std::string* error);

// Gives the temporary file like's user and group, with keep_owner, where
// this process may (a refusal of that is not an error), and like's
// permission bits limited to the owner's (mode & 0700): a partial copy is
// never more open than the file, and never set-user-ID or set-group-ID.
bool TakeOwnerOf(const Temporary& temp, const Source& like, bool keep_owner, std::string* error);

bool Write(const Temporary& temp, const void* data, std::size_t n, std::string* error);

// Pushes the bytes to the disk. POSIX keeps the file open (and locked) for
// Replace or Discard; Windows closes it, since it cannot rename an open file.
bool Finish(Temporary* temp, std::string* error);

// Gives the finished temporary file like's full permission bits, set-ID bits
// included: the last step before Replace. Nothing on Windows.
bool TakeFullModeOf(const Temporary& temp, const Source& like, std::string* error);

// Renames the finished temporary file over target in one step, then closes
// it. On Windows source is closed first (its lock stays); on POSIX it stays
// open.
bool Replace(Temporary* temp, const std::string& target, Source* source, std::string* error);

// Removes the temporary file if it is there and closes it.
void Discard(Temporary* temp);

// Removes path, a temporary file of ours that a killed run may have left,
// when it is a regular file last written before `before` and no live run
// holds it. POSIX: only when it can be locked at once (flock, exclusive, not
// waiting), and it is removed while that lock is held. Windows: a live run's
// temporary is open without sharing, so deleting it fails there anyway.
void RemoveStale(const std::string& path, std::filesystem::file_time_type before);

}  // namespace issuer::sign_io
