// Words for why a file could not be opened, read, written or renamed, so that
// diagnostics never pass on a bare system message (whose text also differs
// between C runtimes). Callers put the file's name and role in front.
#pragma once

#include <string>
#include <system_error>

namespace issuer {

// The reason behind an errno value in a few lower-case words, e.g.
// "no such file", "permission denied", "is a folder"; an unknown value gives
// "system error N".
std::string FileErrorWords(int error_number);

// The same for an error code of std::filesystem: codes that map onto an
// errno value are worded as above, others give "system error N".
std::string FileErrorWords(const std::error_code& ec);

}  // namespace issuer
