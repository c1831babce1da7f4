// Shared pieces of the cfcrypt command line: whole-file reading, progress
// and the arguments of one-input commands. The exit codes and diagnostics
// are in diagnostics.h, below the files layer.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "common/file_errors.h"
#include "diagnostics.h"

namespace cli {

// Reads a whole regular file ("-" is standard input) into bytes, refusing
// anything else that is not a regular file (see files.h). A file larger than
// limit is refused before it is read (standard input after limit + 1
// bytes), with "is N bytes; " or "holds more than N bytes; " and limit_words
// (e.g. "a key container has exactly 313"). On failure prints an error
// naming the file and its role and returns false; *out may then hold part of
// the file, and callers reading a secret wipe it. No copy of the bytes is
// left in the function's own buffer.
bool ReadWholeFile(const std::string& path, const std::string& role, std::vector<std::uint8_t>* out,
                   std::size_t limit = 0x7FFFFFFFu,
                   const std::string& limit_words = common::kTooLargeWords);

// A progress line on standard error for long work (large or many files),
// shown only when standard error is a terminal; elsewhere it prints nothing.
// Update() redraws at most ten times a second (total 0: a count alone), in
// bytes with units (KiB, MiB, GiB) when bytes is set, else as a count;
// Done() clears the line, and must come before anything else is printed.
class Progress {
 public:
  explicit Progress(std::string what, bool bytes = false);
  ~Progress();
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;
  void Update(std::uint64_t done, std::uint64_t total);
  void Done();

 private:
  std::string what_;
  bool enabled_;
  bool bytes_;
  bool shown_ = false;
  std::size_t width_ = 0;  // characters of the line on the screen
  std::int64_t last_ms_ = 0;
};

// Work on one file of this size or more shows a progress line (on a terminal).
inline constexpr std::uint64_t kLargeFileBytes = std::uint64_t{64} << 20;

// n bytes in human units: "812 B", "3.4 KiB", "117.0 MiB", "1.9 GiB".
std::string HumanBytes(std::uint64_t n);

}  // namespace cli
