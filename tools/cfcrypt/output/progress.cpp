#include "output/progress.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <utility>

#include "common/interrupts.h"
#include "output/streams.h"

namespace cli {

Progress::Progress(std::string what, bool bytes)
    : what_(std::move(what)), enabled_(StderrIsTerminal()), bytes_(bytes) {}

std::string HumanBytes(std::uint64_t n) {
  if (n < 1024) return std::to_string(n) + " B";
  static const char* const kUnits[] = {"KiB", "MiB", "GiB", "TiB"};
  double v = static_cast<double>(n) / 1024.0;
  std::size_t u = 0;
  while (v >= 1024.0 && u + 1 < sizeof kUnits / sizeof kUnits[0]) {
    v /= 1024.0;
    ++u;
  }
  char text[32];
  std::snprintf(text, sizeof text, "%.1f %s", v, kUnits[u]);
  return text;
}

Progress::~Progress() {
  Done();
}

// The line is redrawn over itself after a carriage return, padded with
// spaces where the previous one was longer. No terminal control sequences:
// a Windows console shows them as text unless the program turns them on.
void Progress::Update(std::uint64_t done, std::uint64_t total) {
  if (!enabled_) return;
  const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::steady_clock::now().time_since_epoch())
                       .count();
  // At most ten redraws a second, and the last one whenever it comes.
  if (now - last_ms_ < 100 && !(shown_ && done == total)) return;
  last_ms_ = now;
  shown_ = true;
  const auto amount = [this](std::uint64_t n) {
    return bytes_ ? HumanBytes(n) : std::to_string(n);
  };
  std::string line;
  if (total != 0) {
    char percent[16];
    std::snprintf(percent, sizeof percent, ": %3u%% (", static_cast<unsigned>(done * 100 / total));
    line = percent + amount(done) + " of " + amount(total) + ")";
  } else {
    line = ": " + amount(done);
  }
  const std::string text = what_ + line;
  // Noted first: an interrupt while it is drawn clears the wider of the two.
  common::NoteProgressLine(std::max(text.size(), width_));
  std::fprintf(stderr, "\r%s", text.c_str());
  for (std::size_t i = text.size(); i < width_; ++i) std::fputc(' ', stderr);
  width_ = text.size();
  std::fflush(stderr);
  common::NoteProgressLine(width_);
}

void Progress::Done() {
  if (!shown_) return;
  std::fputc('\r', stderr);
  for (std::size_t i = 0; i < width_; ++i) std::fputc(' ', stderr);
  std::fputc('\r', stderr);
  std::fflush(stderr);
  shown_ = false;
  width_ = 0;
  common::NoteProgressLine(0);
}

}  // namespace cli
