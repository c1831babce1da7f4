/*
 * Carries a secret buffer through its life: Reserve maps fresh pages, Append and Resize fill and
 * trim within the requested capacity, and Release wipes the mapping before handing it back. A null
 * data_ marks the empty state, in which Release does nothing, so it may run repeatedly.
 */
#include "common/secret_memory.h"

#include <cstring>
#include <utility>

#include "core.h"

namespace common {

SecretBytes::SecretBytes(SecretBytes&& other) noexcept {
  *this = std::move(other);
}

SecretBytes& SecretBytes::operator=(SecretBytes&& other) noexcept {
  if (this != &other) {
    Release();
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
    mapped_ = std::exchange(other.mapped_, 0);
    locked_ = std::exchange(other.locked_, false);
  }
  return *this;
}

bool SecretBytes::Reserve(std::size_t capacity) {
  Release();
  if (capacity == 0) return true;
  void* p = os::MapSecretPages(capacity, &mapped_, &locked_);
  if (p == nullptr) return false;
  data_ = static_cast<std::uint8_t*>(p);
  capacity_ = capacity;
  return true;
}

void SecretBytes::Release() {
  if (data_ == nullptr) return;
  // Wipes mapped_ rather than capacity_, so the tail of the last page is covered too; it must come
  // before the unmapping.
  cf::SecureWipe(data_, mapped_);
  os::UnmapSecretPages(data_, mapped_, locked_);
  data_ = nullptr;
  size_ = 0;
  capacity_ = 0;
  mapped_ = 0;
  locked_ = false;
}

void SecretBytes::Clear() {
  if (data_ != nullptr) cf::SecureWipe(data_, capacity_);
  size_ = 0;
}

void SecretBytes::Resize(std::size_t size) {
  if (size > capacity_) size = capacity_;
  if (size < size_) cf::SecureWipe(data_ + size, size_ - size);
  size_ = size;
}

bool SecretBytes::Append(const void* bytes, std::size_t n) {
  // Subtracting cannot wrap, as size_ never exceeds capacity_, whereas size_ + n could for a huge
  // n.
  if (n > capacity_ - size_) return false;
  if (n != 0) std::memcpy(data_ + size_, bytes, n);
  size_ += n;
  return true;
}

void KeepSecretsOutOfDumps() {
  os::NoCoreDumps();
}

}  // namespace common
