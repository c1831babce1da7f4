// Load and unload hooks of libcfcrypt.so. The dynamic loader runs them in
// priority order: the heap probe before the module's statics (priority 200 to
// 202 in the frame), the attach after them; detach runs at unload before the
// statics are destroyed. The loader cannot be told to refuse the library, so a
// failed probe or attach leaves it mapped with every export answering 0.
#include "frame/frame.h"

namespace {

bool g_probe_ok = false;

__attribute__((constructor(101))) void CfLoadProbe() {
  g_probe_ok = cf::FrameProbeHeap();
}

__attribute__((constructor(300))) void CfLoadAttach() {
  if (g_probe_ok) cf::FrameProcessAttach(nullptr);
}

__attribute__((destructor(300))) void CfUnloadDetach() {
  if (g_probe_ok && !cf::FrameLoadRefused()) cf::FrameProcessDetach();
}

}  // namespace
