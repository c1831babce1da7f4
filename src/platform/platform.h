// The operating system underneath the core. Everything that differs between
// Windows and POSIX is behind these functions; platform_win32.cpp and
// platform_posix.cpp implement them, and no other file tests the platform.
#pragma once

#include <atomic>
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

// ---- Per-thread slots --------------------------------------------------------------
// One pointer-sized value for each thread, null on a thread until it sets its
// own. The slot is the system's thread-local storage (a TlsAlloc index on
// Windows, a pthread key elsewhere), not a thread_local of the module: MinGW
// emulates those with a key per loaded copy and a block per thread that no
// unload gives back. A slot holds a value and never a block, so a thread
// that ends leaves nothing behind, and ThreadSlotClose gives the slot itself
// back when the module unloads.
struct ThreadSlot {
  std::atomic<std::uintptr_t> id;  // the system's index or key, plus 1; 0 while none is taken
};

// The calling thread's value; null on a thread that never set one and while
// no slot is taken. Reading never takes a slot, allocates, or changes the
// thread's last-error value.
void* ThreadSlotGet(ThreadSlot* slot) noexcept;
// Sets the calling thread's value, taking the slot from the system first when
// none is taken yet (any thread may be first; one slot is kept). False when
// the system has no slot left; the value is then not kept.
bool ThreadSlotSet(ThreadSlot* slot, void* value) noexcept;
// Takes the slot now if none is taken; false when the system has none left.
bool ThreadSlotOpen(ThreadSlot* slot) noexcept;
// Gives the slot back to the system: every thread's value is gone with it. A
// slot not taken is left alone. Only while no other thread uses the slot (at
// unload, under the loader's lock).
void ThreadSlotClose(ThreadSlot* slot) noexcept;

// ---- Guarded calls ---------------------------------------------------------------
// Runs body(arg) and returns its result. A C++ exception escaping body, and on
// Windows an access fault raised while it runs (a caller's bad pointer), ends
// body at once and the result is 0; the Windows build has no C++ exceptions
// to catch (src/CMakeLists.txt), so there a body must not throw. Body must
// not hold resources that need releasing across a fault: after one, its
// frames are abandoned, not unwound.
int GuardedCall(int (*body)(void*), void* arg) noexcept;

// Process-wide set-up and tear-down of GuardedCall's fault handling (on
// Windows its vectored handler and the per-thread slot that says where a
// guarded call resumes); called by the module's attach and unload. A program
// that links the core statically has neither: its first guarded call sets
// the handling up for the life of the process.
void GuardInstall() noexcept;
void GuardRemove() noexcept;

// ---- Load-time heap probe -------------------------------------------------------
// Tries to take bytes from the local heap (LocalAlloc on Windows, malloc
// elsewhere) and frees the block at once.
bool HeapProbe(std::size_t bytes) noexcept;

}  // namespace cf
