// Memory for secrets the tools hold for a moment: a passphrase, the key
// derived from it, a key container or seal secret opened with it.
//
// A SecretBytes buffer is taken from the system in whole pages of its own,
// locked out of swap (mlock; VirtualLock on Windows) and left out of core
// dumps (MADV_DONTDUMP on Linux) where the system allows it, and wiped with
// cf::SecureWipe before its pages go back. Where locking is not allowed (a
// low RLIMIT_MEMLOCK) the buffer works all the same, unlocked: the wipe is
// what every platform gets.
#pragma once

#include <cstddef>
#include <cstdint>

namespace common {

class SecretBytes {
 public:
  SecretBytes() = default;
  // Room for capacity bytes, all zero, size 0. False when no memory.
  explicit SecretBytes(std::size_t capacity) { Reserve(capacity); }
  ~SecretBytes() { Release(); }
  SecretBytes(const SecretBytes&) = delete;
  SecretBytes& operator=(const SecretBytes&) = delete;
  SecretBytes(SecretBytes&& other) noexcept;
  SecretBytes& operator=(SecretBytes&& other) noexcept;

  // Wipes and drops what it held, then takes room for capacity bytes.
  bool Reserve(std::size_t capacity);
  // Wipes and gives back the pages.
  void Release();
  // Wipes the bytes, keeping the room.
  void Clear();

  std::uint8_t* data() { return data_; }
  const std::uint8_t* data() const { return data_; }
  std::size_t size() const { return size_; }
  std::size_t capacity() const { return capacity_; }
  bool empty() const { return size_ == 0; }
  // At most capacity(); bytes past the new size are wiped.
  void Resize(std::size_t size);
  // Appends n bytes; false (nothing added) when they do not fit.
  bool Append(const void* bytes, std::size_t n);
  bool locked() const { return locked_; }

 private:
  std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
  std::size_t mapped_ = 0;
  bool locked_ = false;
};

// Once a process is about to hold a secret: no core dump of it is written
// from then on (POSIX: RLIMIT_CORE 0; Linux: not dumpable, which also keeps
// other processes of the same user from attaching a debugger to it).
// Nothing on Windows, whose buffers are only locked.
void KeepSecretsOutOfDumps();

// The system's part.
namespace os {
// Whole pages for n bytes (*mapped: how many), zero-filled; null for none.
void* MapSecretPages(std::size_t n, std::size_t* mapped, bool* locked);
void UnmapSecretPages(void* p, std::size_t mapped, bool locked);
void NoCoreDumps();
}  // namespace os

}  // namespace common
