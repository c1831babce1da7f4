// Words for the status codes of the library's core, for the command line's
// reports ("NAME: FAILED (bad signature)"). One table for every command, so
// the same status reads the same everywhere.
#pragma once

#include <cstdint>
#include <string>

#include "core.h"

namespace cli {

// A short lower-case phrase for status, phrased for a file being checked
// (kErrArgument reads "empty file", the one way a file meets it). Every
// status of the core has words; anything else reads "unexpected status N".
std::string VerifyStatusWords(cf::Status status);

// True when status says the file could not be opened or read at all (no
// such file, access denied, read error, no memory for it), as opposed to a
// file that was read and failed its check.
bool IsReadFailure(cf::Status status);

// Words for a read failure of the file at path, which was size_before bytes
// when it was looked at before the check: "shrank while it was read", as
// every command says, when the library's read came up short because the file
// is smaller now; VerifyStatusWords(status) otherwise.
std::string ReadFailureWords(const std::string& path, std::uint64_t size_before, cf::Status status);

}  // namespace cli
