// POSIX side of the platform layer (Linux).
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>

#include "platform/platform.h"

namespace cf {

Status FileOpenRead(const char* path, FileHandle* out, std::int64_t* size) noexcept {
  *out = kInvalidFile;
  // Opened without blocking: opening a FIFO for reading would otherwise wait
  // for a writer, before the check below could refuse it.
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    if (errno == ENOENT || errno == ENOTDIR) return kErrNotFound;
    if (errno == EACCES || errno == EPERM) return kErrAccess;
    return kErrOpen;
  }
  struct stat st {};
  // Only regular files are read: a directory, a pipe or a device is refused
  // like any other file that cannot be opened for reading.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return kErrOpen;
  }
  // O_NONBLOCK stays set: it has no effect on reads of a regular file, which
  // is all this descriptor is ever used for (see open(2)), and clearing it
  // would cost a system call on every check.
  if (size != nullptr) *size = static_cast<std::int64_t>(st.st_size);
  *out = fd;
  return kOk;
}

Status FileSize32(FileHandle file, std::int32_t* size) noexcept {
  struct stat st {};
  if (::fstat(static_cast<int>(file), &st) != 0) return kErrAccess;
  if (st.st_size < 0 || st.st_size > 0x7FFFFFFF) return kErrAccess;
  *size = static_cast<std::int32_t>(st.st_size);
  return kOk;
}

Status FileReadAll(FileHandle file, void* buffer, std::int32_t size) noexcept {
  auto* p = static_cast<char*>(buffer);
  std::size_t left = static_cast<std::size_t>(size);
  off_t offset = 0;
  while (left != 0) {
    const ssize_t got = ::pread(static_cast<int>(file), p, left, offset);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return kErrAccess;
    p += got;
    offset += got;
    left -= static_cast<std::size_t>(got);
  }
  return kOk;
}

Status FileReadAt(FileHandle file, std::int64_t offset, void* buffer, std::int32_t size,
                  std::int32_t* got) noexcept {
  *got = 0;
  if (offset < 0 || size < 0) return kErrArgument;
  auto* p = static_cast<char*>(buffer);
  std::int32_t done = 0;
  while (done < size) {
    const ssize_t n =
        ::pread(static_cast<int>(file), p + done, static_cast<std::size_t>(size - done),
                static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return kErrAccess;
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
  ssize_t n;
  do {
    n = ::pread(static_cast<int>(file), buffer, static_cast<std::size_t>(size), 0);
  } while (n < 0 && errno == EINTR);
  if (n < 0) return kErrAccess;
  *got = static_cast<std::int32_t>(n);
  return kOk;
}

void FileClose(FileHandle file) noexcept {
  if (file != kInvalidFile) ::close(static_cast<int>(file));
}

std::uint32_t ClockSeconds() noexcept {
  return static_cast<std::uint32_t>(std::time(nullptr));
}

std::uint32_t ClockTicks() noexcept {
  struct timespec ts {};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  const auto ms = static_cast<std::uint64_t>(ts.tv_sec) * 1000u +
                  static_cast<std::uint64_t>(ts.tv_nsec) / 1000000u;
  return static_cast<std::uint32_t>(ms);
}

bool LocalDate(std::uint16_t* year, std::uint16_t* month, std::uint16_t* day) noexcept {
  const std::time_t now = std::time(nullptr);
  struct tm local {};
  if (now == static_cast<std::time_t>(-1) || ::localtime_r(&now, &local) == nullptr) return false;
  *year = static_cast<std::uint16_t>(local.tm_year + 1900);
  *month = static_cast<std::uint16_t>(local.tm_mon + 1);
  *day = static_cast<std::uint16_t>(local.tm_mday);
  return true;
}

bool SystemRandom(void* buffer, std::size_t n) noexcept {
  auto* p = static_cast<unsigned char*>(buffer);
  while (n != 0) {
    const ssize_t got = ::getrandom(p, n, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    p += got;
    n -= static_cast<std::size_t>(got);
  }
  return true;
}

void* ForkWipedBlock(std::size_t bytes) noexcept {
#ifdef MADV_WIPEONFORK
  if (bytes == 0 || bytes > 4096) return nullptr;
  void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return nullptr;
  // Linux 4.14 and later; an older kernel refuses the advice, and then the
  // block would reach a child as it is.
  if (::madvise(p, bytes, MADV_WIPEONFORK) != 0) {
    ::munmap(p, bytes);
    return nullptr;
  }
#ifdef MADV_DONTDUMP
  (void)::madvise(p, bytes, MADV_DONTDUMP);
#endif
  return p;
#else
  (void)bytes;
  return nullptr;
#endif
}

void ReleaseForkWipedBlock(void* block, std::size_t bytes) noexcept {
  if (block != nullptr) ::munmap(block, bytes);
}

void YieldThread() noexcept {
  ::sched_yield();
}

// Keys without a destructor: a value is a pointer the module does not own,
// so a thread that ends has nothing to give back.
namespace {

pthread_key_t SlotKey(std::uintptr_t id) noexcept {
  return static_cast<pthread_key_t>(id - 1);
}

}  // namespace

bool ThreadSlotOpen(ThreadSlot* slot) noexcept {
  if (slot->id.load(std::memory_order_acquire) != 0) return true;
  pthread_key_t key{};
  if (::pthread_key_create(&key, nullptr) != 0) return false;
  std::uintptr_t none = 0;
  if (!slot->id.compare_exchange_strong(none, static_cast<std::uintptr_t>(key) + 1,
                                        std::memory_order_acq_rel))
    ::pthread_key_delete(key);
  return true;
}

void* ThreadSlotGet(ThreadSlot* slot) noexcept {
  const std::uintptr_t id = slot->id.load(std::memory_order_acquire);
  return id == 0 ? nullptr : ::pthread_getspecific(SlotKey(id));
}

bool ThreadSlotSet(ThreadSlot* slot, void* value) noexcept {
  // Null is what every thread reads while no slot is taken.
  if (value == nullptr && slot->id.load(std::memory_order_acquire) == 0) return true;
  if (!ThreadSlotOpen(slot)) return false;
  return ::pthread_setspecific(SlotKey(slot->id.load(std::memory_order_acquire)), value) == 0;
}

void ThreadSlotClose(ThreadSlot* slot) noexcept {
  const std::uintptr_t id = slot->id.exchange(0, std::memory_order_acq_rel);
  if (id != 0) ::pthread_key_delete(SlotKey(id));
}

int GuardedCall(int (*body)(void*), void* arg) noexcept {
  // POSIX offers no way to resume after a fault on a caller's pointer that is
  // safe inside a library, so only C++ exceptions are caught here.
  try {
    return body(arg);
  } catch (...) {
    return 0;
  }
}

void GuardInstall() noexcept {}
void GuardRemove() noexcept {}

bool HeapProbe(std::size_t bytes) noexcept {
  void* p = std::malloc(bytes);
  if (p == nullptr) return false;
  std::free(p);
  return true;
}

}  // namespace cf
