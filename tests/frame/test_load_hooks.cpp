// The load and unload hooks of the POSIX shared library, linked into this
// program: they attach before main and detach when the program exits. The
// detach must come before the module's statics are destroyed, so that it
// still finds the application object and runs its ExitInstance.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "frame/frame.h"

namespace {

bool g_report_at_exit = false;

// The last thing the program does: destructor functions of low priority run
// after every static object is gone and after the library's own hooks.
__attribute__((destructor(101))) void ReportAtExit() {
  if (!g_report_at_exit) return;
  const cf::FrameLifecycleLog log = cf::FrameLifecycle();
  std::fprintf(stderr, "exit_instance=%d win_term=%d\n", static_cast<int>(log.exit_instance),
               static_cast<int>(log.win_term));
}

TEST(LoadHooks, AttachRanBeforeMain) {
  EXPECT_FALSE(cf::FrameLoadRefused());
  EXPECT_TRUE(cf::FrameModuleState()->in_resource_chain);
  EXPECT_EQ(cf::FrameLifecycle().init_instance, 1);
  EXPECT_EQ(cf::FrameLifecycle().win_term, 0);
}

TEST(LoadHooksDeathTest, DetachAtExitRunsExitInstanceOnce) {
  EXPECT_EXIT(
      {
        g_report_at_exit = true;
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "exit_instance=1 win_term=1");
}

}  // namespace
