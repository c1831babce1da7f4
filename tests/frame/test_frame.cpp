// The module frame: every export leaves the caller's module state as it found
// it, whatever the export's result, and the attach sequence stops where it
// must.
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>

#include "cfcrypt.h"
#include "frame/frame.h"
#include "frame/heap.h"
#include "platform/platform.h"
#include "support/vectors.h"

namespace {

std::string AbcDigest() {
  return cftest::VectorText("sha0.txt", "message", "abc", "digest");
}

// A module state of "another module" that a host has current when it calls.
cf::ModuleState g_host_state{0, cf::kFrameworkVersion, nullptr, "host", false, false, false};

struct ExportCase {
  const char* name;
  int (*call)();
  int expected;
};

char g_out[CF_DIGEST_TEXT_SIZE];

const ExportCase kExportCases[] = {
    {"CF_HB success", [] { return CF_HB("abc", 3, g_out); }, 1},
    {"CF_HB refused", [] { return CF_HB("abc", 0, g_out); }, 0},
    {"CF_PTOP1 success", [] { return CF_PTOP1("abc", g_out); }, 1},
    {"CF_PTOP1 refused", [] { return CF_PTOP1("abc", nullptr); }, 0},
    {"CF_PTOP refused", [] { return CF_PTOP(nullptr, nullptr, nullptr); }, 0},
    {"CF_CFS refused", [] { return CF_CFS(nullptr); }, 0},
};

TEST(CallFrame, CallerStateIsRestoredAfterEveryExport) {
  for (const ExportCase& c : kExportCases) {
    for (cf::ModuleState* before : {static_cast<cf::ModuleState*>(nullptr), &g_host_state}) {
      cf::AfxSetModuleState(before);
      EXPECT_EQ(c.call(), c.expected) << c.name;
      EXPECT_EQ(cf::AfxGetModuleState(), before) << c.name;
    }
  }
  cf::AfxSetModuleState(nullptr);
}

TEST(CallFrame, ModuleStateIsCurrentInsideTheBody) {
  cf::AfxSetModuleState(&g_host_state);
  {
    cf::AFX_MAINTAIN_STATE2 frame(cf::FrameModuleState());
    EXPECT_EQ(cf::AfxGetModuleState(), cf::FrameModuleState());
    EXPECT_EQ(cf::FrameModuleState()->flags & cf::kModuleStateDll, cf::kModuleStateDll);
    EXPECT_EQ(cf::FrameModuleState()->version, cf::kFrameworkVersion);
  }
  EXPECT_EQ(cf::AfxGetModuleState(), &g_host_state);
  cf::AfxSetModuleState(nullptr);
}

#if !defined(_WIN32)
// The Windows build of the library has no C++ exceptions (src/CMakeLists.txt):
// an exception thrown through its frames would end the program there.
TEST(CallFrame, GuardedCallTurnsAnExceptionIntoZero) {
  auto throwing = [](void*) -> int { throw std::runtime_error("boom"); };
  auto plain = [](void* arg) -> int { return *static_cast<int*>(arg); };
  int seven = 7;
  EXPECT_EQ(cf::GuardedCall(throwing, nullptr), 0);
  EXPECT_EQ(cf::GuardedCall(plain, &seven), 7);
  // Nested guards: the inner one catches, the outer one goes on.
  auto nested = [](void*) -> int {
    auto inner = [](void*) -> int { throw 1; };
    return cf::GuardedCall(inner, nullptr) == 0 ? 5 : -1;
  };
  EXPECT_EQ(cf::GuardedCall(nested, nullptr), 5);
}
#endif

TEST(CallFrame, ExportsRunOnOtherThreads) {
  char out[CF_DIGEST_TEXT_SIZE] = {};
  int result = 0;
  cf::ModuleState* seen = &g_host_state;
  std::thread worker([&] {
    result = CF_PTOP1("abc", out);
    seen = cf::AfxGetModuleState();
    cf::FrameThreadDetach();
  });
  worker.join();
  EXPECT_EQ(result, 1);
  EXPECT_EQ(seen, nullptr);
  EXPECT_EQ(std::string(out), AbcDigest());
}

#if defined(_WIN32)
// Only the Windows build catches an access fault on a caller's pointer. The
// first 64 KiB of a Windows address space are never mapped.
const void* BadPointer() {
  return reinterpret_cast<const void*>(static_cast<std::uintptr_t>(0x40));
}

TEST(CallFrame, AccessFaultOnCallersPointerReturnsZero) {
  char out[CF_DIGEST_TEXT_SIZE];
  std::memset(out, 'x', sizeof out);
  cf::AfxSetModuleState(&g_host_state);
  EXPECT_EQ(CF_HB(BadPointer(), 100, out), 0);
  EXPECT_EQ(cf::AfxGetModuleState(), &g_host_state);
  EXPECT_EQ(out[0], 'x') << "output must stay untouched";

  EXPECT_EQ(CF_PTOP1(static_cast<const char*>(BadPointer()), out), 0);
  EXPECT_EQ(cf::AfxGetModuleState(), &g_host_state);
  EXPECT_EQ(out[0], '\0') << "output must be the empty string";

  // The thread is healthy afterwards: the next calls work, repeatedly.
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(CF_HB(BadPointer(), 1, out), 0);
    EXPECT_EQ(CF_HB("abc", 3, out), 1);
  }
  EXPECT_EQ(std::string(out), AbcDigest());
  cf::AfxSetModuleState(nullptr);
}

int ReadBadPointer() {
  const volatile int* volatile at = static_cast<const volatile int*>(BadPointer());
  return *at;
}

TEST(CallFrame, NestedGuardsEachCatchTheirOwnFault) {
  // The inner guard catches the inner fault, and the outer one is armed again
  // afterwards: the body goes on, and its own fault is caught too.
  auto goes_on = [](void*) -> int {
    return cf::GuardedCall([](void*) { return ReadBadPointer(); }, nullptr) == 0 ? 5 : -1;
  };
  auto faults_after = [](void*) -> int {
    (void)cf::GuardedCall([](void*) { return ReadBadPointer(); }, nullptr);
    return ReadBadPointer() == 0 ? 7 : 8;
  };
  EXPECT_EQ(cf::GuardedCall(goes_on, nullptr), 5);
  EXPECT_EQ(cf::GuardedCall(faults_after, nullptr), 0);
  int seven = 7;
  EXPECT_EQ(cf::GuardedCall([](void* arg) { return *static_cast<int*>(arg); }, &seven), 7);
}

#endif

// The attach sequence, run again on the statically linked module.
class Attach : public ::testing::Test {
 protected:
  void TearDown() override {
    cf::FrameInjectAttachFaults({});
    ASSERT_EQ(cf::FrameProcessAttach(nullptr), 1);
    cf::AfxSetModuleState(nullptr);
  }
};

TEST_F(Attach, SucceedsAndRestoresThePreviousState) {
  cf::AfxSetModuleState(&g_host_state);
  const cf::FrameLifecycleLog before = cf::FrameLifecycle();
  ASSERT_EQ(cf::FrameProcessAttach(nullptr), 1);
  const cf::FrameLifecycleLog after = cf::FrameLifecycle();
  EXPECT_EQ(after.init_instance, before.init_instance + 1);
  EXPECT_EQ(after.win_term, before.win_term);
  EXPECT_TRUE(cf::FrameModuleState()->in_resource_chain);
  EXPECT_EQ(cf::AfxGetModuleState(), &g_host_state);
  EXPECT_FALSE(cf::FrameLoadRefused());

  cf::FrameProcessDetach();
  const cf::FrameLifecycleLog detached = cf::FrameLifecycle();
  EXPECT_EQ(detached.exit_instance, after.exit_instance + 1);
  EXPECT_EQ(detached.win_term, after.win_term + 1);
  EXPECT_FALSE(cf::FrameModuleState()->in_resource_chain);
  EXPECT_EQ(cf::AfxGetModuleState(), &g_host_state);
}

TEST_F(Attach, FailedWinInitSkipsInitInstanceAndEndsTheFramework) {
  cf::AfxSetModuleState(&g_host_state);
  cf::FrameInjectAttachFaults({false, true, false});
  const cf::FrameLifecycleLog before = cf::FrameLifecycle();
  EXPECT_EQ(cf::FrameProcessAttach(nullptr), 0);
  const cf::FrameLifecycleLog after = cf::FrameLifecycle();
  EXPECT_EQ(after.init_instance, before.init_instance);
  EXPECT_EQ(after.win_term, before.win_term + 1);
  EXPECT_EQ(cf::AfxGetModuleState(), &g_host_state);
  EXPECT_TRUE(cf::FrameLoadRefused());
  char out[CF_DIGEST_TEXT_SIZE];
  EXPECT_EQ(CF_HB("abc", 3, out), 0) << "a refused module answers nothing";
}

TEST_F(Attach, FailedInitInstanceRunsExitInstanceAndEndsTheFramework) {
  cf::FrameInjectAttachFaults({false, false, true});
  const cf::FrameLifecycleLog before = cf::FrameLifecycle();
  EXPECT_EQ(cf::FrameProcessAttach(nullptr), 0);
  const cf::FrameLifecycleLog after = cf::FrameLifecycle();
  EXPECT_EQ(after.init_instance, before.init_instance + 1);
  EXPECT_EQ(after.exit_instance, before.exit_instance + 1);
  EXPECT_EQ(after.win_term, before.win_term + 1);
  EXPECT_EQ(cf::AfxGetModuleState(), nullptr);
}

TEST_F(Attach, FailedHeapProbeRefusesTheLoad) {
  cf::FrameInjectAttachFaults({true, false, false});
  EXPECT_FALSE(cf::FrameProbeHeap());
  EXPECT_TRUE(cf::FrameLoadRefused());
  cf::FrameInjectAttachFaults({});
  EXPECT_TRUE(cf::FrameProbeHeap());
}

TEST(AllocHooksBinding, BoundToTheRuntimeHeap) {
  EXPECT_EQ(cf::g_alloc_hooks.allocate, &cf::HeapAllocate);
  EXPECT_EQ(cf::g_alloc_hooks.release, &cf::HeapRelease);
  void* block = cf::g_alloc_hooks.allocate(64);
  ASSERT_NE(block, nullptr);
  cf::g_alloc_hooks.release(block);
  EXPECT_EQ(cf::g_alloc_hooks.allocate(-1), nullptr);
}

TEST(ApplicationObject, HasNoNameAndIsRegistered) {
  ASSERT_NE(cf::FrameModuleState()->app, nullptr);
  EXPECT_EQ(cf::FrameModuleState()->app->app_name(), nullptr);
}

}  // namespace
