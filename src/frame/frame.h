// Module frame: the load and unload sequence, the application object, the
// per-thread module state that every export switches around its body, and
// the faults tests inject into the load. The heap hooks live in
// frame/heap.h.
//
// The host-side class framework this module was designed for is not
// available on either target, so the small part of it that the module relies
// on is provided here: a module state object, per-thread framework data that
// remembers which module state is current, an application object with
// InitInstance/ExitInstance, and the resource chain that an attached module
// joins. Nothing here touches windows, documents or resources.
#pragma once

#include <cstdint>

#include "core.h"

namespace cf {

// ---- Module state ------------------------------------------------------------------
inline constexpr std::uint32_t kModuleStateDll = 0x1;  // state of a dynamic library
inline constexpr std::uint32_t kFrameworkVersion = 0x0600;

class CWinApp;

struct ModuleState {
  std::uint32_t flags;     // kModuleStateDll for this module
  std::uint32_t version;   // kFrameworkVersion
  CWinApp* app;            // the module's application object, or null
  const char* name;        // for diagnostics in tests only
  bool core_initialized;   // AfxCoreInitModule ran
  bool framework_running;  // between AfxWinInit and AfxWinTerm
  bool in_resource_chain;  // between AfxInitExtensionModule and AfxTermExtensionModule
};

// Per-thread framework data: the module state that is current on the thread.
// It is held in a per-thread slot of the system (platform.h), not in a block
// of the module's: a thread that never calls in costs nothing, a thread that
// ends leaves nothing behind, and the slot goes back to the system when the
// module unloads. What attach and detach remember besides (the state that
// was current before them, the nesting of temporary-map locks) lives for
// their duration only, on the stack of the thread that runs them.
//
// The module state current on the calling thread; null when none is.
ModuleState* AfxGetModuleState() noexcept;
// Makes state current on the calling thread and returns the previous one.
ModuleState* AfxSetModuleState(ModuleState* state) noexcept;
// This module's own state (the one every export makes current).
ModuleState* FrameModuleState() noexcept;

// The call frame: constructed first in every export, destroyed last on every
// path. Remembers the calling thread's current module state, makes the
// module's own current, and gives the remembered one back on destruction.
class AFX_MAINTAIN_STATE2 {
 public:
  explicit AFX_MAINTAIN_STATE2(ModuleState* state) noexcept;
  ~AFX_MAINTAIN_STATE2();
  AFX_MAINTAIN_STATE2(const AFX_MAINTAIN_STATE2&) = delete;
  AFX_MAINTAIN_STATE2& operator=(const AFX_MAINTAIN_STATE2&) = delete;

 private:
  ModuleState* saved_;
};

// ---- Application object ----------------------------------------------------------
class CWinApp {
 public:
  explicit CWinApp(const char* app_name = nullptr) noexcept;
  virtual ~CWinApp();
  CWinApp(const CWinApp&) = delete;
  CWinApp& operator=(const CWinApp&) = delete;
  virtual int InitInstance();
  virtual int ExitInstance();
  const char* app_name() const noexcept { return app_name_; }

 private:
  const char* app_name_;
};

// The module's application object: no name, an empty message map, and
// InitInstance/ExitInstance that defer to the base.
class CModuleApp : public CWinApp {
 public:
  CModuleApp() noexcept;
  int InitInstance() override;
  int ExitInstance() override;
};

// ---- Load and unload ---------------------------------------------------------------
// What attach and detach did, for tests of the sequence. Counts grow by one per
// call of the named step.
struct FrameLifecycleLog {
  std::int32_t init_instance;
  std::int32_t exit_instance;
  std::int32_t win_init;
  std::int32_t win_term;
  std::int32_t term_thread;
};
FrameLifecycleLog FrameLifecycle() noexcept;

// Faults a test may inject into the next attach.
struct FrameAttachFaults {
  bool heap_probe;     // the 8192-byte local heap probe fails
  bool win_init;       // AfxWinInit fails
  bool init_instance;  // the application object's InitInstance returns 0
};
void FrameInjectAttachFaults(const FrameAttachFaults& faults) noexcept;

inline constexpr std::size_t kHeapProbeBytes = 8192;

// The heap probe that runs before any static of the module is built: true
// when the library may load.
bool FrameProbeHeap() noexcept;
// Process attach after the statics are built: connects the module to the
// framework, runs InitInstance and joins the resource chain. Returns 1, or 0
// when the library must not load (the framework is ended again then). The
// thread's previous module state is current again on every path.
int FrameProcessAttach(void* instance) noexcept;
// Process detach: ExitInstance, temporary maps, framework end, leaves the
// resource chain; the previous state is current again afterwards.
void FrameProcessDetach() noexcept;
// Thread detach: discards the thread's temporary maps and frees its
// framework data for the module. Nothing is allocated for the thread, here
// or before, so nothing needs freeing.
void FrameThreadDetach() noexcept;
// The module leaves the process: gives its per-thread slots back to the
// system. Runs last at unload, after a detach and after a refused attach
// alike; a program that links the core statically never calls it.
void FrameUnload() noexcept;
// True after an attach failed. Where the loader cannot refuse a load (a
// shared library on POSIX), the module stays mapped but every export answers 0.
bool FrameLoadRefused() noexcept;

}  // namespace cf
