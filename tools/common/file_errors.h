// Words for why a file could not be opened, read, written or renamed, so that
// diagnostics never pass on a bare system message (whose text also differs
// between C runtimes), and the words for what is wrong with a file that did
// open. Every tool takes them from here. Callers put the file's name and role
// in front.
#pragma once

#include <cstdint>
#include <string>
#include <system_error>

namespace common {

// What is wrong with a file that opened, in the same words everywhere.
inline constexpr const char* kNotRegularWords = "not a regular file";
inline constexpr const char* kFolderWords = "is a folder";
inline constexpr const char* kTooLargeWords = "file too large (2 GiB or more)";
inline constexpr const char* kShrankWords = "shrank while it was read";
inline constexpr const char* kGrewWords = "grew while it was read";

// The largest file any tool reads or writes: one byte short of 2 GiB, the
// limit of the signed-data format's 32-bit signed lengths.
inline constexpr std::uint64_t kMaxFileSize = 0x7FFFFFFFu;

enum class FileProblem {
  kNotRegular,  // a FIFO, a device, a socket: nothing that is read as data
  kTooLarge,    // 2 GiB or more: outside the signed-data format
  kShrank,      // it ended before the size it had when it was opened
  kGrew,        // it was longer after it was read than when it was opened
};
std::string FileProblemWords(FileProblem problem);

// Error numbers of this layer beside errno values: a Windows error code that
// has no errno counterpart travels as kSystemErrorBase | code, and a file
// that kept being replaced while a run waited for its lock as kKeptReplaced,
// and a lock that another process held for all of the wait as kLockHeld.
inline constexpr int kSystemErrorBase = 0x40000000;
inline constexpr int kKeptReplaced = 0x3FFFFFFF;
inline constexpr int kLockHeld = 0x3FFFFFFE;

// The reason behind an error number in a few lower-case words, e.g.
// "no such file", "permission denied", "is a folder"; an unknown value gives
// "system error N".
std::string FileErrorWords(int error_number);

// The same for an error code of std::filesystem: codes that map onto an
// errno value are worded as above, others give "system error N".
std::string FileErrorWords(const std::error_code& ec);

}  // namespace common
