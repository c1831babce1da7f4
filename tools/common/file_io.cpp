// The rules of the tools' file layer, over the system's part in
// file_io_posix.cpp and file_io_win32.cpp.
#include "common/file_io.h"

#include <atomic>
#include <cerrno>
#include <cstring>

#include "common/interrupts.h"
#include "platform/platform.h"

namespace common {
namespace {

constexpr char kTemporaryTag[] = ".cfcrypt-";
constexpr std::size_t kTemporaryDigits = 8;
// The names a file's temporaries can have: that many writes of one file may
// be under way (or left by killed runs) at once.
constexpr int kTemporarySlots = 16;
// Random names tried when every slot's name is taken.
constexpr int kRandomTries = 16;
// Set-user-ID, set-group-ID.
constexpr std::uint32_t kSetUserId = 04000;
constexpr std::uint32_t kSetGroupId = 02000;

std::atomic<WriteStepHook> g_step_hook{nullptr};
std::atomic<int> g_lock_wait_ms{30 * 1000};

// Appends the low `digits` hexadecimal digits of value, in lower case.
void AppendHex(std::uint64_t value, std::size_t digits, std::string* out) {
  static constexpr char kDigits[] = "0123456789abcdef";
  for (std::size_t i = digits; i-- > 0;) *out += kDigits[(value >> (4 * i)) & 15];
}

bool IsSeparator(char c) {
#ifdef _WIN32
  return c == '/' || c == '\\' || c == ':';
#else
  return c == '/';
#endif
}

std::string TemporaryPath(const Writer& w) {
  if (w.temp_name.empty()) return std::string();
  const std::string& f = w.folder.path;
  if (!f.empty() && IsSeparator(f.back())) return f + w.temp_name;
  return f + "/" + w.temp_name;
}

void Step(WriteStep step, const Writer& w) {
  if (WriteStepHook hook = g_step_hook.load()) hook(step, TemporaryPath(w));
}

}  // namespace

Writer::~Writer() {
  AbandonWrite(this);
}

int PrepareWrite(const std::string& path, Writer* w) {
  AbandonWrite(w);
  w->fault = WriteFault::kNone;
  w->path = path;
  w->target = WriteTarget{};
  w->started = os::FileTimeNow();
  if (path.empty()) return ENOENT;
  std::size_t cut = path.size();
  while (cut > 0 && !IsSeparator(path[cut - 1])) --cut;
  w->name = path.substr(cut);
  if (w->name.empty() || w->name == "." || w->name == "..") return EISDIR;
  const std::string folder = cut == 0 ? std::string(".") : path.substr(0, cut);
  int e = os::OpenFolder(folder, &w->folder);
  if (e != 0) return e;
  {
    InterruptHold hold;
    EnlistWrite(w);
  }
  Step(WriteStep::kFolderOpened, *w);
  e = os::LookAt(w->folder, w->name, &w->target);
  if (e != 0) AbandonWrite(w);
  return e;
}

void RemoveStaleTemporaries(Writer* w) {
  // Every name a temporary of this file can have is looked at; the folder is
  // never listed, so the work does not grow with the folder.
  for (int slot = 0; slot < kTemporarySlots; ++slot)
    os::RemoveIfStale(w->folder, TemporaryNameFor(w->name, slot), w->started);
}

int CreateTemporary(Writer* w, const WriteRules& rules) {
  w->rules = rules;
  RemoveStaleTemporaries(w);
  const bool replaces_file = w->target.exists && w->target.info.id.known;
  // Every temporary is created owner-only: no other user can open it, let
  // alone lock it, before it is whole. Its final mode comes at the end (a
  // copy's from CommitWrite).
  w->chmod_at_end = rules.like == nullptr;
  if (rules.private_file) {
    w->final_mode = 0600;
  } else if (rules.like != nullptr) {
    w->final_mode = 0600;
  } else if (rules.replace && replaces_file) {
    w->final_mode = w->target.info.mode & 0777;
  } else {
    w->final_mode = os::NewFileMode();
  }
  int e = EEXIST;
  // The first free name, after the stale ones went. When all of them are
  // taken (by live runs, or by names another user planted in a folder both
  // may write in), a random one: a planted name can then not keep the file
  // from being written, only leave a temporary that no later write finds.
  for (int slot = 0; slot < kTemporarySlots + kRandomTries && e == EEXIST; ++slot) {
    const std::string name =
        slot < kTemporarySlots ? TemporaryNameFor(w->name, slot) : RandomTemporaryName(w->name);
    // Made and enlisted in one step: an interrupt removes it from then on.
    InterruptHold hold;
    e = os::CreateExclusive(w, name);
  }
  if (e != 0) {
    w->fault = WriteFault::kCreate;
    return e;
  }
  Step(WriteStep::kTemporaryCreated, *w);
  if (rules.like != nullptr) {
    e = os::SetOwnerAndMode(w, rules.keep_owner, rules.like->owner, rules.like->group,
                            rules.like->mode & 0700);
    if (e != 0) {
      AbandonWrite(w);
      w->fault = WriteFault::kMode;
      return e;
    }
  }
  return 0;
}

int WriteBytes(Writer* w, const void* data, std::size_t n) {
  const int e = os::WriteAll(w->temp, data, n);
  if (e != 0) w->fault = WriteFault::kWrite;
  return e;
}

int CommitWrite(Writer* w, OpenedFile* source) {
  int e = FlushForCommit(w);
  if (e == 0) {
    // Renamed and struck off in one step: an interrupt finds the file either
    // still under its temporary name, which it removes, or in place whole.
    InterruptHold hold;
    e = RenameHeld(w, source);
  }
  if (e != 0) {
    AbandonWrite(w);
    return e;
  }
  FinishCommit(w);
  return 0;
}

int FlushForCommit(Writer* w) {
  int e = os::Flush(w);
  w->fault = e != 0 ? WriteFault::kFlush : WriteFault::kMode;
  if (e == 0) Step(WriteStep::kTemporaryWritten, *w);
  if (e == 0 && w->rules.like != nullptr) {
    // The full mode only now that the copy is whole; set-ID bits only for a
    // copy that has the file's owner (and group).
    std::uint32_t mode = w->rules.like->mode;
    std::uint32_t owner = 0;
    std::uint32_t group = 0;
    e = os::OwnerOf(w, &owner, &group);
    if (e == 0) {
      if (owner != w->rules.like->owner) mode &= ~(kSetUserId | kSetGroupId);
      if (group != w->rules.like->group) mode &= ~kSetGroupId;
      w->final_mode = mode;
      w->chmod_at_end = true;
    }
  }
  if (e == 0 && w->chmod_at_end) e = os::ChangeMode(w, w->final_mode);
  if (e == 0) w->fault = WriteFault::kRename;
  return e;
}

int RenameHeld(Writer* w, OpenedFile* source) {
  const int e = os::Rename(w, w->rules.replace, source);
  if (e == 0) {
    StrikeWrite(w);
    if (w->committed != nullptr) w->committed->store(true);
  }
  return e;
}

void FinishCommit(Writer* w) {
  Step(WriteStep::kRenamed, *w);
  os::FlushFolder(w);
  w->fault = WriteFault::kNone;
  os::CloseTemporary(w);
  CloseFolder(&w->folder);
}

void AbandonWrite(Writer* w) {
  {
    InterruptHold hold;
    if (!w->temp_name.empty()) os::Remove(w);
    w->temp_name.clear();
    StrikeWrite(w);
  }
  os::CloseTemporary(w);
  CloseFolder(&w->folder);
}

// A temporary's name outside the slots, .NAME.cfcrypt- and eight random
// hexadecimal digits.
std::string RandomTemporaryName(const std::string& name) {
  std::uint8_t random[4] = {};
  if (!cf::SystemRandom(random, sizeof random)) {
    static std::atomic<std::uint32_t> counter{0};
    const std::uint32_t now = cf::ClockSeconds() ^ cf::ClockTicks() ^ (++counter << 24);
    std::memcpy(random, &now, sizeof random);
  }
  std::uint32_t value = 0;
  for (const std::uint8_t b : random) value = (value << 8) | b;
  // The top bit set: never the name of a slot.
  return TemporaryNameFor(name, static_cast<int>(value | 0x80000000u));
}

std::uint64_t NameHash(const std::string& name) {
  // FNV-1a: names that differ get different temporaries, nothing more.
  std::uint64_t h = 14695981039346656037ull;
  for (const char c : name) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
  return h;
}

std::string TemporaryStem(const std::string& name) {
  if (name.size() <= kLongestStem) return name;
  // "~" and the hash take 17 bytes; the name's first bytes fill the rest,
  // cut where a UTF-8 character begins.
  std::size_t cut = kLongestStem - 17;
  while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
  std::string stem = name.substr(0, cut);
  stem += '~';
  AppendHex(NameHash(name), 16, &stem);
  return stem;
}

std::string TemporaryNameFor(const std::string& name, int slot) {
  // Built by appending: GCC 12's -Wrestrict misfires on "literal" + string.
  std::string temp = ".";
  temp += TemporaryStem(name);
  temp += kTemporaryTag;
  AppendHex(static_cast<unsigned>(slot), kTemporaryDigits, &temp);
  return temp;
}

bool IsTemporaryName(const std::string& name) {
  const std::size_t tag = sizeof kTemporaryTag - 1;
  // A dot, at least one character of the file's name, the tag, the digits.
  if (name.size() < 2 + tag + kTemporaryDigits || name[0] != '.') return false;
  const std::size_t digits = name.size() - kTemporaryDigits;
  if (name.compare(digits - tag, tag, kTemporaryTag) != 0) return false;
  for (std::size_t i = digits; i < name.size(); ++i) {
    const char c = name[i];
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

int LockWaitMilliseconds() {
  return g_lock_wait_ms.load();
}

void SetLockWaitMilliseconds(int milliseconds) {
  g_lock_wait_ms.store(milliseconds);
}

void SetWriteStepHook(WriteStepHook hook) {
  g_step_hook.store(hook);
}

}  // namespace common
