// Files that belong together, written as one: a key container and its
// public key record, or a parameters file and its two secrets.
//
// Each file is prepared and written as any other (PrepareWrite,
// CreateTemporary, WriteBytes: common/file_io.h); only once every one is
// whole are they committed, together:
//
//   1. each temporary is flushed and given its final mode;
//   2. under one hold of the interrupts (common/interrupts.h), each file
//      that is to be replaced is first linked to a spare name of its own (a
//      temporary's name, so a killed run's spare is removed as stale by the
//      next write), then the temporaries are renamed into place one after
//      the other, and the spares are removed;
//   3. should a rename fail, the files renamed before it are put back: a new
//      one is removed, a replaced one comes back from its spare.
//
// An interrupt therefore finds every file as it was or every file new,
// never a mix: it waits for the hold, and the hold ends only when all are
// in place or all are back. Only a crash of the system in the middle of
// step 2 can leave a mix, with the old file's spare beside it.
#pragma once

#include <cstddef>

#include "common/file_io.h"

namespace common {

// Commits the n writes, each prepared and written whole. 0 when every file
// is in place; otherwise an error number, with *failed the index of the
// write that failed, every file as it was and every temporary removed.
int CommitWrites(Writer* const* writers, std::size_t n, std::size_t* failed);

namespace os {
// The target of w, as it is now, linked to a spare name in w's folder
// (*spare). 0, or an error number.
int LinkSpare(Writer* w, std::string* spare);
// The spare renamed back over the target; the spare removed.
int RestoreSpare(Writer* w, const std::string& spare);
void RemoveSpare(Writer* w, const std::string& spare);
// The target that a write without replace put in place, removed again.
void RemoveTarget(Writer* w);
}  // namespace os

}  // namespace common
