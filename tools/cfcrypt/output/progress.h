// The progress line that long work (large or many files) shows on standard
// error, when it is a terminal.
#pragma once

#include <cstdint>
#include <string>

namespace cli {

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
