#include "run/in_order.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "args/options.h"

namespace cli {

void RunInOrder(std::size_t count, unsigned threads, const ItemWork& work,
                const ItemReport& report) {
  std::vector<char> done(count, 0);
  std::mutex mutex;
  std::condition_variable finished;
  std::atomic<std::size_t> next{0};
  const auto take = [&](unsigned worker) {
    for (;;) {
      const std::size_t i = next.fetch_add(1);
      if (i >= count) return;
      work(i, worker);
      {
        const std::lock_guard<std::mutex> lock(mutex);
        done[i] = 1;
      }
      finished.notify_all();
    }
  };
  std::vector<std::thread> pool;
  const std::size_t wanted = threads < count ? threads : count;
  if (wanted > 1) {
    for (unsigned t = 0; t < wanted; ++t) {
      try {
        pool.emplace_back(take, t);
      } catch (const std::system_error&) {
        break;  // fewer threads than asked for; those running share the work
      }
    }
  }
  if (pool.empty()) {
    for (std::size_t i = 0; i < count; ++i) {
      work(i, 0);
      report(i);
    }
    return;
  }
  for (std::size_t i = 0; i < count; ++i) {
    {
      std::unique_lock<std::mutex> lock(mutex);
      finished.wait(lock, [&] { return done[i] != 0; });
    }
    report(i);
  }
  for (std::thread& t : pool) t.join();
}

unsigned ThreadsFor(unsigned jobs) {
  if (jobs != 0) return jobs;
  const unsigned cores = std::thread::hardware_concurrency();
  if (cores == 0) return 1;
  return cores > kMaxJobs ? kMaxJobs : cores;
}

}  // namespace cli
