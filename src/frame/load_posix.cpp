// Load and unload hooks of libcfcrypt.so. The dynamic loader runs the heap
// probe first (constructor priority 101), then the module's statics
// (priorities 200 to 202 in the frame), then the attach (priority 300). The
// loader cannot be told to refuse the library, so a failed probe or attach
// leaves it mapped with every export answering 0.
//
// Attach and detach belong to one static object rather than to a
// constructor/destructor function pair: statics are destroyed in reverse
// order of construction, so its destructor, the detach, runs before the
// application object and the module state are destroyed. Destructor functions
// run only after every static object is gone, when ExitInstance could no
// longer be called.
#include "frame/frame.h"

namespace {

bool g_probe_ok = false;

__attribute__((constructor(101))) void CfLoadProbe() {
  g_probe_ok = cf::FrameProbeHeap();
}

struct LoadHooks {
  LoadHooks() noexcept {
    if (g_probe_ok) cf::FrameProcessAttach(nullptr);
  }
  ~LoadHooks() {
    if (g_probe_ok && !cf::FrameLoadRefused()) cf::FrameProcessDetach();
    cf::FrameUnload();
  }
  LoadHooks(const LoadHooks&) = delete;
  LoadHooks& operator=(const LoadHooks&) = delete;
};

LoadHooks g_load_hooks __attribute__((init_priority(300)));

}  // namespace
