// The operating system underneath the core. Everything that differs between
// Windows and POSIX is behind these functions; platform_win32.cpp and
// platform_posix.cpp implement them, and no other file tests the platform.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core.h"

namespace cf {

// ---- Files (signed-file verification) ---------------------------------------
// A file opened for reading only, shared with other readers. The handle is
// opaque; kInvalidFile marks "not open".
using FileHandle = std::intptr_t;
inline constexpr FileHandle kInvalidFile = -1;

// Opens an existing file without waiting on it (a FIFO with no writer does not
// block). Statuses: kOk; kErrNotFound when it does not exist; kErrAccess when
// access is denied; kErrOpen for any other failure, a directory, a FIFO or a
// device among them (Windows denies opening a directory: kErrAccess there).
// With size given, it also receives the file's size in bytes, which the open
// has at hand (the status query that refuses special files; GetFileSizeEx on
// Windows); a size that cannot be had gives kErrAccess, the file closed.
Status FileOpenRead(const char* path, FileHandle* out, std::int64_t* size = nullptr) noexcept;
// Size of an open file in bytes. Sizes of 2^31 bytes and more are refused
// with kErrAccess: such files are never read as a truncated prefix.
Status FileSize32(FileHandle file, std::int32_t* size) noexcept;
// Reads exactly size bytes from the start; a failed or short read gives kErrAccess.
Status FileReadAll(FileHandle file, void* buffer, std::int32_t size) noexcept;
// Reads up to size bytes at offset into buffer, as many as the file holds
// there: *got receives the count, which is less than size only at the end of
// the file (0 at or past it). The file position is not part of the contract.
// kErrAccess when a read fails (*got is then 0), kErrArgument for a negative
// offset or size.
Status FileReadAt(FileHandle file, std::int64_t offset, void* buffer, std::int32_t size,
                  std::int32_t* got) noexcept;
// The first read of a file just opened with FileOpenRead: one system read of
// up to size bytes from its start. *got receives the count, which on a file
// on disk comes short of size only where the file ends; a caller that must be
// sure of that reads on with FileReadAt. kErrAccess when the read fails (*got
// is then 0), kErrArgument for a negative size.
Status FileReadFromStart(FileHandle file, void* buffer, std::int32_t size,
                         std::int32_t* got) noexcept;
void FileClose(FileHandle file) noexcept;

// ---- Clock and calendar -------------------------------------------------------
// Calendar time in seconds, as the runtime's time().
std::uint32_t ClockSeconds() noexcept;
// Milliseconds since the system started (GetTickCount), wrapping at 2^32.
std::uint32_t ClockTicks() noexcept;
// Today's local calendar date (localtime_r on POSIX, GetLocalTime on Windows,
// both good for any year):
// four-digit year, month 1 to 12, day 1 to 31. False when the clock fails.
bool LocalDate(std::uint16_t* year, std::uint16_t* month, std::uint16_t* day) noexcept;

// ---- Operating system randomness ---------------------------------------------
// Fills n bytes from the system's generator (getrandom; rand_s on Windows).
// False when the generator fails; the buffer content is then unspecified.
bool SystemRandom(void* buffer, std::size_t n) noexcept;

// A zero-filled block of `bytes` bytes (at most a page, 4096) that a child
// made by fork() sees zero-filled again (Linux: an anonymous mapping with
// MADV_WIPEONFORK, kept out of core dumps; Windows has no fork, and the block
// is memory of the module's own). Null when the system cannot promise that
// (a kernel without MADV_WIPEONFORK, no memory): whatever would be kept
// there must then not be kept at all. ReleaseForkWipedBlock gives it back.
void* ForkWipedBlock(std::size_t bytes) noexcept;
void ReleaseForkWipedBlock(void* block, std::size_t bytes) noexcept;

// Gives the rest of this thread's time slice to another thread (a spin
// lock's wait).
void YieldThread() noexcept;

// ---- Guarded calls ---------------------------------------------------------------
// Runs body(arg) and returns its result. A C++ exception escaping body, and on
// Windows an access fault raised while it runs (a caller's bad pointer), ends
// body at once and the result is 0. Body must not hold resources that need
// releasing across a fault: after one, its frames are abandoned, not unwound.
int GuardedCall(int (*body)(void*), void* arg) noexcept;

// Process-wide set-up and tear-down of GuardedCall's fault handling; called by
// the module's attach and detach.
void GuardInstall() noexcept;
void GuardRemove() noexcept;

// ---- Load-time heap probe -------------------------------------------------------
// Tries to take bytes from the local heap (LocalAlloc on Windows, malloc
// elsewhere) and frees the block at once.
bool HeapProbe(std::size_t bytes) noexcept;

}  // namespace cf
