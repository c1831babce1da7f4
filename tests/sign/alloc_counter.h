// Counting AllocHooks for the verification tests: every block obtained must
// be released by the time a test ends, and a chosen allocation can be made to
// fail. Installed by a fixture for the duration of each test.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "frame/heap.h"

namespace cftest {

struct AllocCounter {
  static inline int allocations = 0;
  static inline int releases = 0;
  static inline int fail_at = 0;  // 1-based number of the allocation that fails; 0 for none
  static inline std::int32_t largest = 0;  // the largest request so far
  static inline std::int32_t limit =
      0;  // requests above it fail, as in a small address space; 0 for none
  static inline void (*before_each)() = nullptr;  // runs at each allocation, before it is served

  // Refuses zero-byte requests, as an allocator may: callers must ask for
  // at least one byte.
  static void* Allocate(std::int32_t bytes) {
    ++allocations;
    if (bytes > largest) largest = bytes;
    if (before_each != nullptr) before_each();
    if (allocations == fail_at || bytes <= 0 || (limit != 0 && bytes > limit)) return nullptr;
    return cf::HeapAllocate(bytes);
  }
  static void Release(void* block) {
    ++releases;
    cf::HeapRelease(block);
  }
};

// Swaps cf::g_alloc_hooks for the counting pair and checks the balance after
// each test.
class CountedAllocTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = cf::g_alloc_hooks;
    AllocCounter::allocations = 0;
    AllocCounter::releases = 0;
    AllocCounter::fail_at = 0;
    AllocCounter::largest = 0;
    AllocCounter::limit = 0;
    AllocCounter::before_each = nullptr;
    cf::g_alloc_hooks = cf::AllocHooks{AllocCounter::Allocate, AllocCounter::Release};
  }
  void TearDown() override {
    cf::g_alloc_hooks = saved_;
    AllocCounter::before_each = nullptr;
    const int failed =
        AllocCounter::fail_at != 0 && AllocCounter::allocations >= AllocCounter::fail_at;
    EXPECT_EQ(AllocCounter::allocations - failed, AllocCounter::releases)
        << "a block from the hooks was not released";
  }
  // Counts of this test so far.
  static int Allocations() { return AllocCounter::allocations; }
  static void FailAllocation(int n) {
    AllocCounter::allocations = 0;
    AllocCounter::releases = 0;
    AllocCounter::fail_at = n;
  }

 private:
  cf::AllocHooks saved_{};
};

}  // namespace cftest
