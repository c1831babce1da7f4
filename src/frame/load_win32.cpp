// Entry point and DllMain of cfcrypt.dll.
//
// CfDllEntry is the DLL's real entry point (linked with -e): at process attach
// it probes the local heap before the C runtime builds a single static, and
// refuses the load when 8192 bytes cannot be had. Otherwise it hands over to
// the runtime's own entry, which builds the statics and then calls DllMain;
// at process detach the runtime calls DllMain first and then destroys the
// statics in reverse order.
#include <windows.h>

#include "frame/frame.h"

extern "C" BOOL WINAPI DllMainCRTStartup(HINSTANCE instance, DWORD reason, LPVOID reserved);

extern "C" BOOL WINAPI CfDllEntry(HINSTANCE instance, DWORD reason, LPVOID reserved) {
  if (reason == DLL_PROCESS_ATTACH && !cf::FrameProbeHeap()) return FALSE;
  return DllMainCRTStartup(instance, reason, reserved);
}

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID /*reserved*/) {
  switch (reason) {
    case DLL_PROCESS_ATTACH:
      return cf::FrameProcessAttach(instance) != 0 ? TRUE : FALSE;
    case DLL_THREAD_DETACH:
      cf::FrameThreadDetach();
      break;
    case DLL_PROCESS_DETACH:
      // The runtime also calls this after a refused attach; that attach has
      // already ended the framework, so there is nothing to undo but the
      // per-thread slots.
      if (!cf::FrameLoadRefused()) cf::FrameProcessDetach();
      cf::FrameUnload();
      break;
    default:
      break;
  }
  return TRUE;
}
