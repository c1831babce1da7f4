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

// What is wrong with a file that opened, in the same words everywhere.
enum class FileProblem {
  kNotRegular,  // a FIFO, a device, a socket: nothing that is read as data
  kTooLarge,    // 2 GiB or more: outside the signed-data format
  kShrank,      // it ended before the size it had when it was opened
  kGrew,        // it was longer after it was read than when it was opened
};
std::string FileProblemWords(FileProblem problem);

}  // namespace issuer
