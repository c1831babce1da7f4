/*
 * Commits a set of finished writers under one error number, e: a later stage runs only while it is
 * 0. The spares, linked before the first rename, are what the rollback works from.
 */
#include "common/file_group.h"

#include <string>
#include <vector>

#include "common/interrupts.h"

namespace common {

int CommitWrites(Writer* const* writers, std::size_t n, std::size_t* failed) {
  int e = 0;
  std::size_t at = 0;
  for (; at < n && e == 0; ++at) e = FlushForCommit(writers[at]);
  if (e == 0) {
    InterruptHold hold;
    std::vector<std::string> spares(n);
    for (at = 0; at < n && e == 0; ++at) {
      Writer* w = writers[at];
      if (w->rules.replace && w->target.exists) e = os::LinkSpare(w, &spares[at]);
    }
    std::size_t renamed = 0;
    if (e == 0) {
      for (at = 0; at < n && e == 0; ++at, ++renamed) e = RenameHeld(writers[at]);
      // The loop also counted the rename that failed. With three writers and the second failing,
      // renamed drops from 2 to 1, and *failed becomes 1.
      if (e != 0) --renamed;
    }
    if (e != 0) {
      // Back as they were: the ones renamed, from their spares or removed.
      for (std::size_t i = 0; i < renamed; ++i) {
        Writer* w = writers[i];
        if (w->committed != nullptr) w->committed->store(false);
        if (spares[i].empty()) {
          os::RemoveTarget(w);
        } else {
          os::RestoreSpare(w, spares[i]);
          // The spare's name was used up by the rename back; the loop below removes only names
          // still set.
          spares[i].clear();
        }
      }
    }
    for (std::size_t i = 0; i < n; ++i) {
      if (!spares[i].empty()) os::RemoveSpare(writers[i], spares[i]);
    }
  }
  if (e != 0) {
    *failed = at - 1;
    for (std::size_t i = 0; i < n; ++i) AbandonWrite(writers[i]);
    return e;
  }
  for (std::size_t i = 0; i < n; ++i) FinishCommit(writers[i]);
  return 0;
}

}  // namespace common
