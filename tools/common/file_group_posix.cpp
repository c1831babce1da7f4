// Spare names for files committed together, on POSIX systems.
#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "common/file_group.h"

namespace common {
namespace os {
namespace {

int Fd(const Writer* w) {
  return static_cast<int>(w->folder.handle);
}

}  // namespace

int LinkSpare(Writer* w, std::string* spare) {
  // The link itself, not what a symbolic link leads to: the rename replaces
  // the name, and putting it back gives the same name back.
  int e = EEXIST;
  for (int slot = 0; slot < 16 && e == EEXIST; ++slot) {
    *spare = TemporaryNameFor(w->name, slot);
    e = ::linkat(Fd(w), w->name.c_str(), Fd(w), spare->c_str(), 0) == 0 ? 0 : errno;
  }
  for (int tries = 0; tries < 16 && e == EEXIST; ++tries) {
    *spare = RandomTemporaryName(w->name);
    e = ::linkat(Fd(w), w->name.c_str(), Fd(w), spare->c_str(), 0) == 0 ? 0 : errno;
  }
  if (e != 0) spare->clear();
  return e;
}

int RestoreSpare(Writer* w, const std::string& spare) {
  return ::renameat(Fd(w), spare.c_str(), Fd(w), w->name.c_str()) == 0 ? 0 : errno;
}

void RemoveSpare(Writer* w, const std::string& spare) {
  ::unlinkat(Fd(w), spare.c_str(), 0);
}

void RemoveTarget(Writer* w) {
  ::unlinkat(Fd(w), w->name.c_str(), 0);
}

}  // namespace os
}  // namespace common
