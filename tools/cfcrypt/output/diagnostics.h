// The command line's exit codes and diagnostics, at the bottom of
// tools/cfcrypt: every other file of the command line may use them. Results
// go to standard output, diagnostics to standard error.
#pragma once

#include <string>

namespace cli {

inline constexpr int kExitOk = 0;      // success
inline constexpr int kExitFailed = 1;  // a signature or check that failed
inline constexpr int kExitUsage = 2;   // usage, input or I/O error

// "cfcrypt: ROLE FILE: what" on standard error, the name quoted where it
// needs it (output/names.h: QuoteName). role names what the file was
// for the command (data, key, public key, list); never a bare system message.
void Error(const std::string& role, const std::string& name, const std::string& what);
void Error(const std::string& what);

// The first message Error printed in this run, without "cfcrypt: " (for a
// run-level JSON object), and the words of the last one after its role and
// name ("no such file", for a JSON object about that file).
std::string FirstErrorMessage();
std::string LastErrorWords();

// Flushes standard output. False when it, or any earlier write to it,
// failed; "standard output cannot be written" is then said once for the run
// (later calls only return false). Every command's last word on its output,
// and main's after every command, help and version included.
bool StdoutFinished();

// Words for the reason a file could not be opened or read (errno), never the
// runtime's own message (common::FileErrorWords).
std::string DescribeErrno(int error);

}  // namespace cli
