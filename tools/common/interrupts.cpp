// What an interrupt does, over the system's part in interrupts_posix.cpp and
// interrupts_win32.cpp.
#include "common/interrupts.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "common/file_io.h"

namespace common {
namespace {

// Made once and never freed: the interrupt's thread may still hold the lock
// while the process ends.
struct Registry {
  std::mutex mutex;
  std::vector<const Writer*> writes;  // in the order they began
  UndoneWords undone;
  std::string (*quote)(const std::string&) = nullptr;
};

Registry& TheRegistry() {
  static Registry* registry = new Registry;
  return *registry;
}

std::atomic<std::size_t> g_progress_width{0};
std::atomic<void (*)()> g_cleanup{nullptr};
std::atomic<const char*> g_program{"cfcrypt"};

// Names in the words listed at most this many at once.
constexpr std::size_t kNamesShown = 10;

std::string Quote(const Registry& r, const std::string& name) {
  if (r.quote != nullptr) return r.quote(name);
  std::string quoted = "'";
  quoted += name;
  quoted += '\'';
  return quoted;
}

// The outputs not written: those of the writes under way.
std::string OutputsNotWritten(const Registry& r) {
  std::string words;
  std::size_t shown = 0;
  for (const Writer* w : r.writes) {
    if (shown == kNamesShown) {
      words += ", and ";
      words += std::to_string(r.writes.size() - shown);
      words += " more";
      break;
    }
    if (shown++ != 0) words += ", ";
    words += Quote(r, w->path);
  }
  if (words.empty()) return words;
  words += r.writes.size() == 1 ? " was not written" : " were not written";
  return words;
}

// What clears the progress line now shown, if any; it is then gone.
std::string ProgressCleared() {
  std::string out;
  const std::size_t width = g_progress_width.exchange(0);
  if (width != 0) {
    out += '\r';
    out.append(width, ' ');
    out += '\r';
  }
  return out;
}

}  // namespace

void CatchInterrupts(UndoneWords undone) {
  {
    Registry& r = TheRegistry();
    const std::lock_guard<std::mutex> hold(r.mutex);
    if (undone) r.undone = std::move(undone);
  }
  os::StartCatching();
}

void ForgetUndoneWords() {
  Registry& r = TheRegistry();
  const std::lock_guard<std::mutex> hold(r.mutex);
  r.undone = nullptr;
}

void EndInterrupts() {
  // Never given back, as by an interrupt (the registry is never freed).
  TheRegistry().mutex.lock();
}

void NoteProgressLine(std::size_t width) {
  g_progress_width.store(width);
}

void SetInterruptCleanup(void (*cleanup)()) {
  g_cleanup.store(cleanup);
}

void SetInterruptedProgram(const char* name) {
  g_program.store(name);
}

void SetNameQuoting(std::string (*quote)(const std::string& name)) {
  Registry& r = TheRegistry();
  const std::lock_guard<std::mutex> hold(r.mutex);
  r.quote = quote;
}

void SayWaiting(const std::string& path, const std::string& holder, int limit_ms) {
  std::string out = ProgressCleared();
  out += "cfcrypt: waiting for ";
  {
    Registry& r = TheRegistry();
    const std::lock_guard<std::mutex> hold(r.mutex);
    out += Quote(r, path);
  }
  out += ", locked by ";
  out += holder.empty() ? std::string("another process") : holder;
  out += " (";
  out += std::to_string((limit_ms + 999) / 1000);
  out += " s at most)\n";
  os::WriteStandardError(out);
}

InterruptHold::InterruptHold() {
  TheRegistry().mutex.lock();
}

InterruptHold::~InterruptHold() {
  TheRegistry().mutex.unlock();
}

void EnlistWrite(const Writer* w) {
  std::vector<const Writer*>& writes = TheRegistry().writes;
  if (std::find(writes.begin(), writes.end(), w) == writes.end()) writes.push_back(w);
}

void StrikeWrite(const Writer* w) {
  std::vector<const Writer*>& writes = TheRegistry().writes;
  writes.erase(std::remove(writes.begin(), writes.end(), w), writes.end());
}

void ActOnInterrupt(const std::string& what) {
  if (void (*cleanup)() = g_cleanup.load()) cleanup();
  Registry& r = TheRegistry();
  for (const Writer* w : r.writes) {
    if (!w->temp_name.empty()) os::RemoveEnlisted(*w);
  }
  // Built by appending: GCC 12's -Wrestrict misfires on "literal" + string.
  std::string out = ProgressCleared();
  const std::string undone = r.undone ? r.undone() : OutputsNotWritten(r);
  out += g_program.load();
  out += ": interrupted by ";
  out += what;
  if (!undone.empty()) {
    out += ": ";
    out += undone;
  }
  out += "\n";
  os::WriteStandardError(out);
}

}  // namespace common
