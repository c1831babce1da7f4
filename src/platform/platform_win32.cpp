// Win32 side of the platform layer (32-bit Windows, MinGW-w64). Imports only
// KERNEL32.dll and msvcrt.dll.
#define _CRT_RAND_S
#include <windows.h>

#include <cstdlib>

#include "platform/platform.h"

namespace cf {

Status FileOpenRead(const char* path, FileHandle* out, std::int64_t* size) noexcept {
  *out = kInvalidFile;
  HANDLE h = ::CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD error = ::GetLastError();
    if (error == ERROR_FILE_NOT_FOUND) return kErrNotFound;
    if (error == ERROR_ACCESS_DENIED) return kErrAccess;
    return kErrOpen;
  }
  // Only files on a disk are read: a pipe or a device is refused like any
  // other file that cannot be opened for reading.
  if (::GetFileType(h) != FILE_TYPE_DISK) {
    ::CloseHandle(h);
    return kErrOpen;
  }
  if (size != nullptr) {
    LARGE_INTEGER bytes{};
    if (!::GetFileSizeEx(h, &bytes)) {
      ::CloseHandle(h);
      return kErrAccess;
    }
    *size = static_cast<std::int64_t>(bytes.QuadPart);
  }
  *out = reinterpret_cast<FileHandle>(h);
  return kOk;
}

Status FileSize32(FileHandle file, std::int32_t* size) noexcept {
  DWORD high = 0;
  const DWORD low = ::GetFileSize(reinterpret_cast<HANDLE>(file), &high);
  if (low == INVALID_FILE_SIZE && ::GetLastError() != NO_ERROR) return kErrAccess;
  // Files of 2 GiB and more are refused rather than read as a prefix.
  if (high != 0 || low > 0x7FFFFFFFu) return kErrAccess;
  *size = static_cast<std::int32_t>(low);
  return kOk;
}

Status FileReadAll(FileHandle file, void* buffer, std::int32_t size) noexcept {
  DWORD got = 0;
  if (!::ReadFile(reinterpret_cast<HANDLE>(file), buffer, static_cast<DWORD>(size), &got, nullptr))
    return kErrAccess;
  return got == static_cast<DWORD>(size) ? kOk : kErrAccess;
}

Status FileReadAt(FileHandle file, std::int64_t offset, void* buffer, std::int32_t size,
                  std::int32_t* got) noexcept {
  *got = 0;
  if (offset < 0 || size < 0) return kErrArgument;
  auto* p = static_cast<char*>(buffer);
  std::int32_t done = 0;
  // The position is set, then the read made without an OVERLAPPED record:
  // under Wine a read that carries its offset costs a round trip to the
  // server (about 90 us, more than reading a MiB), a seek and a plain read
  // of a synchronous handle do not.
  LARGE_INTEGER at{};
  at.QuadPart = offset;
  if (!::SetFilePointerEx(reinterpret_cast<HANDLE>(file), at, nullptr, FILE_BEGIN))
    return kErrAccess;
  while (done < size) {
    DWORD n = 0;
    if (!::ReadFile(reinterpret_cast<HANDLE>(file), p + done, static_cast<DWORD>(size - done), &n,
                    nullptr))
      return kErrAccess;
    // A plain read at or past the end delivers 0 bytes.
    if (n == 0) break;
    done += static_cast<std::int32_t>(n);
  }
  *got = done;
  return kOk;
}

Status FileReadFromStart(FileHandle file, void* buffer, std::int32_t size,
                         std::int32_t* got) noexcept {
  *got = 0;
  if (size < 0) return kErrArgument;
  // A file just opened reads from its start at the file pointer. Without an
  // OVERLAPPED record the read queues no completion, which under Wine saves a
  // round trip to its server.
  DWORD n = 0;
  if (!::ReadFile(reinterpret_cast<HANDLE>(file), buffer, static_cast<DWORD>(size), &n, nullptr))
    return kErrAccess;
  *got = static_cast<std::int32_t>(n);
  return kOk;
}

void FileClose(FileHandle file) noexcept {
  if (file != kInvalidFile) ::CloseHandle(reinterpret_cast<HANDLE>(file));
}

std::uint32_t ClockSeconds() noexcept {
  // What msvcrt's time() returns, seconds since 1970 (the low 32 bits), read
  // from the system clock that time() reads too: time() also asks for the
  // time zone on every call, which costs microseconds under Wine.
  constexpr std::uint64_t kTicksPerSecond = 10000000u;         // of 100 ns
  constexpr std::uint64_t kTicksTo1970 = 116444736000000000u;  // from 1601
  FILETIME now{};
  ::GetSystemTimeAsFileTime(&now);
  const std::uint64_t ticks =
      static_cast<std::uint64_t>(now.dwHighDateTime) << 32 | now.dwLowDateTime;
  // time() fails with -1 for a clock set before 1970.
  if (ticks < kTicksTo1970) return 0xFFFFFFFFu;
  return static_cast<std::uint32_t>((ticks - kTicksTo1970) / kTicksPerSecond);
}

std::uint32_t ClockTicks() noexcept {
  return ::GetTickCount();
}

bool LocalDate(std::uint16_t* year, std::uint16_t* month, std::uint16_t* day) noexcept {
  // The system's own calendar: msvcrt's time and localtime_s are 32-bit and
  // fail from 2038-01-19 on, which would make every key look expired.
  SYSTEMTIME local{};
  ::GetLocalTime(&local);
  if (local.wYear == 0 || local.wMonth < 1 || local.wMonth > 12 || local.wDay < 1) return false;
  *year = local.wYear;
  *month = local.wMonth;
  *day = local.wDay;
  return true;
}

bool SystemRandom(void* buffer, std::size_t n) noexcept {
  auto* p = static_cast<unsigned char*>(buffer);
  while (n != 0) {
    unsigned int word = 0;
    if (::rand_s(&word) != 0) return false;
    for (int i = 0; i < 4 && n != 0; ++i, --n) {
      *p++ = static_cast<unsigned char>(word);
      word >>= 8;
    }
  }
  return true;
}

// No fork on Windows: a block of the module's own memory serves, to one
// holder at a time (the randomness pool is its only user).
namespace {
alignas(64) unsigned char g_block[4096];
LONG g_block_taken = 0;
}  // namespace

void* ForkWipedBlock(std::size_t bytes) noexcept {
  if (bytes == 0 || bytes > sizeof g_block) return nullptr;
  if (::InterlockedCompareExchange(&g_block_taken, 1, 0) != 0) return nullptr;
  return g_block;
}

void ReleaseForkWipedBlock(void* block, std::size_t bytes) noexcept {
  if (block != g_block) return;
  SecureWipe(g_block, bytes);
  ::InterlockedExchange(&g_block_taken, 0);
}

void YieldThread() noexcept {
  ::SwitchToThread();
}

// ---- Per-thread slots -------------------------------------------------------
// TlsGetValue clears the thread's last-error value, which is the host's to
// read after a call: it is kept around every read and write of a slot.
namespace {

DWORD SlotIndex(std::uintptr_t id) noexcept {
  return static_cast<DWORD>(id - 1);
}

}  // namespace

bool ThreadSlotOpen(ThreadSlot* slot) noexcept {
  if (slot->id.load(std::memory_order_acquire) != 0) return true;
  const DWORD error = ::GetLastError();
  const DWORD index = ::TlsAlloc();
  ::SetLastError(error);
  if (index == TLS_OUT_OF_INDEXES) return false;
  std::uintptr_t none = 0;
  if (!slot->id.compare_exchange_strong(none, static_cast<std::uintptr_t>(index) + 1,
                                        std::memory_order_acq_rel))
    ::TlsFree(index);
  return true;
}

void* ThreadSlotGet(ThreadSlot* slot) noexcept {
  const std::uintptr_t id = slot->id.load(std::memory_order_acquire);
  if (id == 0) return nullptr;
  const DWORD error = ::GetLastError();
  void* const value = ::TlsGetValue(SlotIndex(id));
  ::SetLastError(error);
  return value;
}

bool ThreadSlotSet(ThreadSlot* slot, void* value) noexcept {
  // Null is what every thread reads while no slot is taken.
  if (value == nullptr && slot->id.load(std::memory_order_acquire) == 0) return true;
  if (!ThreadSlotOpen(slot)) return false;
  const DWORD error = ::GetLastError();
  const BOOL kept = ::TlsSetValue(SlotIndex(slot->id.load(std::memory_order_acquire)), value);
  ::SetLastError(error);
  return kept != FALSE;
}

void ThreadSlotClose(ThreadSlot* slot) noexcept {
  const std::uintptr_t id = slot->id.exchange(0, std::memory_order_acq_rel);
  if (id != 0) ::TlsFree(SlotIndex(id));
}

// ---- Guarded calls --------------------------------------------------------------
// GCC on i686 has no __try. A guarded call records a resume point with
// __builtin_setjmp (frame pointer, resume address and stack pointer in words
// 0, 1 and 2) in a per-thread slot; a process-wide vectored handler that sees
// an access fault on a thread with an armed slot rewrites the faulting
// thread's context to that resume point and continues execution there. The
// frames between are abandoned, which is why a guarded body must hold nothing
// that needs releasing.
//
// The library is built without C++ exceptions on Windows (src/CMakeLists.txt
// says why), so a body has none to throw and only faults are caught here.
namespace {

struct FaultGuard {
  void* resume[5];
};

// The innermost armed guard of each thread, null outside guarded calls.
ThreadSlot g_armed{};
std::atomic<PVOID> g_handler{nullptr};

LONG CALLBACK FaultHandler(EXCEPTION_POINTERS* info) {
  // The exception code is looked at first: every first-chance exception of
  // the process passes through here, and only faults need the slot.
  switch (info->ExceptionRecord->ExceptionCode) {
    case EXCEPTION_ACCESS_VIOLATION:
    case EXCEPTION_IN_PAGE_ERROR:
    case EXCEPTION_DATATYPE_MISALIGNMENT:
    case EXCEPTION_ARRAY_BOUNDS_EXCEEDED:
      break;
    default:
      return EXCEPTION_CONTINUE_SEARCH;
  }
  auto* const guard = static_cast<FaultGuard*>(ThreadSlotGet(&g_armed));
  if (guard == nullptr) return EXCEPTION_CONTINUE_SEARCH;
  CONTEXT* c = info->ContextRecord;
  c->Ebp = reinterpret_cast<DWORD>(guard->resume[0]);
  c->Eip = reinterpret_cast<DWORD>(guard->resume[1]);
  c->Esp = reinterpret_cast<DWORD>(guard->resume[2]);
  return EXCEPTION_CONTINUE_EXECUTION;
}

}  // namespace

void GuardInstall() noexcept {
  (void)ThreadSlotOpen(&g_armed);
  if (g_handler.load(std::memory_order_acquire) != nullptr) return;
  PVOID const handler = ::AddVectoredExceptionHandler(1, FaultHandler);
  PVOID none = nullptr;
  if (handler != nullptr && !g_handler.compare_exchange_strong(none, handler))
    ::RemoveVectoredExceptionHandler(handler);
}

void GuardRemove() noexcept {
  PVOID const handler = g_handler.exchange(nullptr);
  if (handler != nullptr) ::RemoveVectoredExceptionHandler(handler);
  ThreadSlotClose(&g_armed);
}

int GuardedCall(int (*body)(void*), void* arg) noexcept {
  // A program that links the core statically has no attach step; its first
  // guarded call sets the handling up.
  if (g_handler.load(std::memory_order_acquire) == nullptr) GuardInstall();
  FaultGuard guard{};
  auto* const outer = static_cast<FaultGuard*>(ThreadSlotGet(&g_armed));
  if (__builtin_setjmp(guard.resume) != 0) {
    (void)ThreadSlotSet(&g_armed, outer);
    return 0;
  }
  // Without a slot (the process has used every one up) the body runs
  // unguarded, as CF_PTOP's always does: a fault then reaches the host.
  const bool armed = ThreadSlotSet(&g_armed, &guard);
  const int result = body(arg);
  if (armed) (void)ThreadSlotSet(&g_armed, outer);
  return result;
}

bool HeapProbe(std::size_t bytes) noexcept {
  HLOCAL block = ::LocalAlloc(LMEM_FIXED, bytes);
  if (block == nullptr) return false;
  ::LocalFree(block);
  return true;
}

}  // namespace cf
