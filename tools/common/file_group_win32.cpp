// Spare names for files committed together, on Windows.
#include <windows.h>

#include <cerrno>

#include "common/file_group.h"

namespace common {
namespace os {
namespace {

// The calls here take whole paths, not the folder's handle. No backslash follows a colon: "C:" and
// "a.key" give "C:a.key", in the drive's current folder, where "C:\a.key" would be in its root.
std::string InFolder(const Writer* w, const std::string& name) {
  const std::string& f = w->folder.path;
  if (!f.empty() && (f.back() == '/' || f.back() == '\\' || f.back() == ':')) return f + name;
  return f + "\\" + name;
}

}  // namespace

int LinkSpare(Writer* w, std::string* spare) {
  const std::string target = InFolder(w, w->name);
  DWORD e = ERROR_ALREADY_EXISTS;
  // e starts as a name collision so that the first try runs. Tries 0 to 15 use the slot names, 16
  // to 31 random ones; any other error ends the loop.
  for (int slot = 0; slot < 32 && (e == ERROR_ALREADY_EXISTS || e == ERROR_FILE_EXISTS); ++slot) {
    *spare = slot < 16 ? TemporaryNameFor(w->name, slot) : RandomTemporaryName(w->name);
    e = ::CreateHardLinkA(InFolder(w, *spare).c_str(), target.c_str(), nullptr) ? ERROR_SUCCESS
                                                                                : ::GetLastError();
  }
  if (e == ERROR_SUCCESS) return 0;
  // The caller takes a non-empty name as a spare that exists.
  spare->clear();
  return e == ERROR_ALREADY_EXISTS || e == ERROR_FILE_EXISTS ? EEXIST : EIO;
}

int RestoreSpare(Writer* w, const std::string& spare) {
  // The new file holds the target's name by now, so the move has to replace it.
  return ::MoveFileExA(InFolder(w, spare).c_str(), InFolder(w, w->name).c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)
             ? 0
             : EIO;
}

void RemoveSpare(Writer* w, const std::string& spare) {
  ::DeleteFileA(InFolder(w, spare).c_str());
}

void RemoveTarget(Writer* w) {
  ::DeleteFileA(InFolder(w, w->name).c_str());
}

}  // namespace os
}  // namespace common
