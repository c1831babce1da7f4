#include "keys/fresh_random.h"

#include <atomic>
#include <cstring>

#include "core.h"
#include "platform/platform.h"

namespace cf {
namespace {

// The pool's page. lock and left come first so that a page wiped on fork
// reads as unlocked and empty.
struct Pool {
  std::uint32_t lock;  // 0 free, 1 held
  std::uint32_t left;  // bytes not yet handed out, at the end of bytes
  std::uint8_t pad[56];
  std::uint8_t bytes[kFreshPoolBytes];
};
static_assert(sizeof(Pool) == 4096);
static_assert(offsetof(Pool, bytes) == 64);

std::atomic<RandomSource> g_source{nullptr};

bool FillFrom(void* buffer, std::size_t n) noexcept {
  const RandomSource source = g_source.load(std::memory_order_acquire);
  return source != nullptr ? source(buffer, n) : SystemRandom(buffer, n);
}

// The page, mapped on first use and given back when the module goes.
class PoolPage {
 public:
  PoolPage() noexcept : pool_(static_cast<Pool*>(ForkWipedBlock(sizeof(Pool)))) {}
  ~PoolPage() {
    if (pool_ == nullptr) return;
    SecureWipe(pool_->bytes, sizeof pool_->bytes);
    ReleaseForkWipedBlock(pool_, sizeof(Pool));
    pool_ = nullptr;
  }
  PoolPage(const PoolPage&) = delete;
  PoolPage& operator=(const PoolPage&) = delete;
  Pool* get() const noexcept { return pool_; }

 private:
  Pool* pool_;
};

Pool* ThePool() noexcept {
  static PoolPage page;
  return page.get();
}

// A spin lock in the page itself: after a fork the child's copy is zero,
// whichever thread of the parent held it.
class PoolLock {
 public:
  explicit PoolLock(Pool* pool) noexcept : word_(pool->lock) {
    while (word_.exchange(1, std::memory_order_acquire) != 0) {
      while (word_.load(std::memory_order_relaxed) != 0) YieldThread();
    }
  }
  ~PoolLock() { word_.store(0, std::memory_order_release); }
  PoolLock(const PoolLock&) = delete;
  PoolLock& operator=(const PoolLock&) = delete;

 private:
  std::atomic_ref<std::uint32_t> word_;
};

}  // namespace

bool TakeFreshRandom(std::uint8_t out[kFreshBytes]) noexcept {
  Pool* const pool = ThePool();
  if (pool == nullptr) {
    if (FillFrom(out, kFreshBytes)) return true;
    SecureWipe(out, kFreshBytes);
    return false;
  }
  const PoolLock lock(pool);
  if (pool->left < kFreshBytes) {
    pool->left = 0;
    if (!FillFrom(pool->bytes, sizeof pool->bytes)) {
      SecureWipe(pool->bytes, sizeof pool->bytes);
      SecureWipe(out, kFreshBytes);
      return false;
    }
    pool->left = static_cast<std::uint32_t>(sizeof pool->bytes);
  }
  std::uint8_t* const next = pool->bytes + (sizeof pool->bytes - pool->left);
  std::memcpy(out, next, kFreshBytes);
  SecureWipe(next, kFreshBytes);
  pool->left -= static_cast<std::uint32_t>(kFreshBytes);
  return true;
}

void SetFreshPoolSource(RandomSource source) noexcept {
  Pool* const pool = ThePool();
  if (pool == nullptr) {
    g_source.store(source, std::memory_order_release);
    return;
  }
  const PoolLock lock(pool);
  g_source.store(source, std::memory_order_release);
  SecureWipe(pool->bytes, sizeof pool->bytes);
  pool->left = 0;
}

}  // namespace cf
