#include "frame/frame.h"

#include <cstdlib>

#include "frame/heap.h"
#include "platform/platform.h"

namespace cf {

namespace {

// The module state current on each thread (null on a thread that never
// called in).
ThreadSlot g_thread_state{};

// What the framework keeps for the thread that runs an attach, a detach or a
// thread detach, for the duration of that step.
struct ThreadFrameData {
  ModuleState* previous;        // current before the step made the module's own current
  std::int32_t temp_map_locks;  // AfxLockTempMaps nesting
};

FrameLifecycleLog g_log{};
FrameAttachFaults g_faults{};
bool g_load_refused = false;

// The extension-module record of the resource chain: which module joined it.
ModuleState* g_resource_chain = nullptr;

}  // namespace

// ---- Statics of the module ---------------------------------------------------------
// Built by the runtime at static initialisation, in this order, after the heap
// probe; destroyed in reverse order at unload. On POSIX the priorities put them
// after the probe and before the attach hook of the shared library.
#if defined(__ELF__)
#define CF_STATIC_ORDER(n) __attribute__((init_priority(n)))
#else
#define CF_STATIC_ORDER(n)
#endif

ModuleState g_module_state CF_STATIC_ORDER(200) = {
    kModuleStateDll, kFrameworkVersion, nullptr, "cfcrypt", false, false, false};
CModuleApp g_module_app CF_STATIC_ORDER(201);
AllocHooks g_alloc_hooks CF_STATIC_ORDER(202) = {HeapAllocate, HeapRelease};

void* HeapAllocate(std::int32_t bytes) noexcept {
  return bytes < 0 ? nullptr : std::malloc(static_cast<std::size_t>(bytes));
}
void HeapRelease(void* block) noexcept {
  std::free(block);
}

// ---- Module state -------------------------------------------------------------------
ModuleState* AfxGetModuleState() noexcept {
  return static_cast<ModuleState*>(ThreadSlotGet(&g_thread_state));
}

ModuleState* AfxSetModuleState(ModuleState* state) noexcept {
  ModuleState* const previous = AfxGetModuleState();
  // Without a slot (the process has used every one up) the state cannot be
  // switched; the exports work the same, only the switch is not seen.
  (void)ThreadSlotSet(&g_thread_state, state);
  return previous;
}

ModuleState* FrameModuleState() noexcept {
  return &g_module_state;
}

AFX_MAINTAIN_STATE2::AFX_MAINTAIN_STATE2(ModuleState* state) noexcept
    : saved_(AfxSetModuleState(state)) {}

AFX_MAINTAIN_STATE2::~AFX_MAINTAIN_STATE2() {
  AfxSetModuleState(saved_);
}

// ---- Application object --------------------------------------------------------------
CWinApp::CWinApp(const char* app_name) noexcept : app_name_(app_name) {
  // The application object registers itself with the module being built.
  g_module_state.app = this;
}
CWinApp::~CWinApp() {
  if (g_module_state.app == this) g_module_state.app = nullptr;
}
int CWinApp::InitInstance() {
  return 1;
}
int CWinApp::ExitInstance() {
  return 0;
}

CModuleApp::CModuleApp() noexcept : CWinApp(nullptr) {}

int CModuleApp::InitInstance() {
  ++g_log.init_instance;
  if (g_faults.init_instance) return 0;
  return CWinApp::InitInstance();
}

int CModuleApp::ExitInstance() {
  ++g_log.exit_instance;
  return CWinApp::ExitInstance();
}

// ---- The framework steps of attach and detach ----------------------------------------
namespace {

void AfxCoreInitModule() noexcept {
  g_module_state.core_initialized = true;
}

int AfxWinInit(void* /*instance*/, void* /*previous*/, const char* /*command_line*/,
               int /*show*/) noexcept {
  ++g_log.win_init;
  if (g_faults.win_init) return 0;
  g_module_state.framework_running = true;
  return 1;
}

void AfxWinTerm() noexcept {
  ++g_log.win_term;
  g_module_state.framework_running = false;
}

void AfxInitExtensionModule(ModuleState* state) noexcept {
  state->in_resource_chain = true;
}

// Adds the module to the resource chain; from then on the chain owns it.
void CDynLinkLibrary(ModuleState* state) noexcept {
  g_resource_chain = state;
}

void AfxTermExtensionModule(ModuleState* state, bool all) noexcept {
  if (all && g_resource_chain == state) g_resource_chain = nullptr;
  state->in_resource_chain = false;
}

void AfxLockTempMaps(ThreadFrameData* thread) noexcept {
  ++thread->temp_map_locks;
}
void AfxUnlockTempMaps(ThreadFrameData* thread, int delete_all) noexcept {
  // -1 discards the thread's temporary maps whatever their nesting.
  if (delete_all == -1) {
    thread->temp_map_locks = 0;
  } else if (thread->temp_map_locks > 0) {
    --thread->temp_map_locks;
  }
}

void AfxTermThread(ThreadFrameData* thread) noexcept {
  ++g_log.term_thread;
  // What the module kept for the thread is dropped; its slot value, the
  // caller's state again once the step's frame closes, goes with the thread.
  thread->temp_map_locks = 0;
}

}  // namespace

FrameLifecycleLog FrameLifecycle() noexcept {
  return g_log;
}

void FrameInjectAttachFaults(const FrameAttachFaults& faults) noexcept {
  g_faults = faults;
}

bool FrameLoadRefused() noexcept {
  return g_load_refused;
}

bool FrameProbeHeap() noexcept {
  const bool ok = !g_faults.heap_probe && HeapProbe(kHeapProbeBytes);
  if (!ok) g_load_refused = true;
  return ok;
}

int FrameProcessAttach(void* instance) noexcept {
  ThreadFrameData thread{};
  // Taken at load, not by the first export that runs; FrameUnload gives it back.
  (void)ThreadSlotOpen(&g_thread_state);
  thread.previous = AfxSetModuleState(&g_module_state);
  int ok = 0;
  AfxCoreInitModule();
  if (AfxWinInit(instance, nullptr, "", 0) == 0) {
    AfxWinTerm();
  } else if (CWinApp* app = AfxGetModuleState()->app; app != nullptr && app->InitInstance() == 0) {
    app->ExitInstance();
    AfxWinTerm();
  } else {
    AfxInitExtensionModule(&g_module_state);
    CDynLinkLibrary(&g_module_state);
    GuardInstall();
    ok = 1;
  }
  AfxSetModuleState(thread.previous);
  g_load_refused = (ok == 0);
  return ok;
}

void FrameProcessDetach() noexcept {
  ThreadFrameData thread{};
  thread.previous = AfxSetModuleState(&g_module_state);
  if (CWinApp* app = AfxGetModuleState()->app; app != nullptr) app->ExitInstance();
  AfxLockTempMaps(&thread);
  AfxUnlockTempMaps(&thread, -1);
  AfxWinTerm();
  AfxTermExtensionModule(&g_module_state, true);
  AfxSetModuleState(thread.previous);
}

void FrameThreadDetach() noexcept {
  AFX_MAINTAIN_STATE2 frame(&g_module_state);
  ThreadFrameData thread{};
  AfxLockTempMaps(&thread);
  AfxUnlockTempMaps(&thread, -1);
  AfxTermThread(&thread);
}

void FrameUnload() noexcept {
  GuardRemove();
  ThreadSlotClose(&g_thread_state);
}

}  // namespace cf
