// Shared pieces of the cfcrypt command line: exit codes, diagnostics and
// file reading. Results go to standard output, diagnostics to standard error.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace cli {

inline constexpr int kExitOk = 0;      // success
inline constexpr int kExitFailed = 1;  // a signature or check that failed
inline constexpr int kExitUsage = 2;   // usage, input or I/O error

// "cfcrypt: ROLE FILE: what" on standard error. role names what the file was
// for the command (data, key, public key, list); never a bare system message.
void Error(const std::string& role, const std::string& name, const std::string& what);
void Error(const std::string& what);

// Reads a whole file ("-" is standard input) into bytes. On failure prints an
// error naming the file and its role and returns false; *out may then hold
// part of the file, and callers reading a secret wipe it. No copy of the
// bytes is left in the function's own buffer.
bool ReadWholeFile(const std::string& path, const std::string& role,
                   std::vector<std::uint8_t>* out);

// A progress line on standard error for long work (large or many files),
// shown only when standard error is a terminal; elsewhere it prints nothing.
// Update() redraws at most a few times a second (total 0: a count alone);
// Done() clears the line, and must come before anything else is printed.
class Progress {
 public:
  explicit Progress(std::string what);
  ~Progress();
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;
  void Update(std::uint64_t done, std::uint64_t total);
  void Done();

 private:
  std::string what_;
  bool enabled_;
  bool shown_ = false;
  std::size_t width_ = 0;  // characters of the line on the screen
  std::int64_t last_ms_ = 0;
};

// Words for the reason a file could not be opened or read (errno), never the
// runtime's own message (issuer::FileErrorWords).
std::string DescribeErrno(int error);

}  // namespace cli
