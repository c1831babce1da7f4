#include "cli.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <new>
#include <utility>

#include "core.h"
#include "file_errors.h"
#include "stdin_mode.h"

namespace cli {

void Error(const std::string& role, const std::string& name, const std::string& what) {
  std::fprintf(stderr, "cfcrypt: %s %s: %s\n", role.c_str(), name.c_str(), what.c_str());
}

void Error(const std::string& what) {
  std::fprintf(stderr, "cfcrypt: %s\n", what.c_str());
}

std::string DescribeErrno(int error) {
  return issuer::FileErrorWords(error);
}

Progress::Progress(std::string what) : what_(std::move(what)), enabled_(StderrIsTerminal()) {}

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
  if (shown_ && now - last_ms_ < 200 && done != total) return;
  last_ms_ = now;
  shown_ = true;
  char line[64];
  if (total != 0) {
    std::snprintf(line, sizeof line, ": %3u%% (%llu of %llu)",
                  static_cast<unsigned>(done * 100 / total), static_cast<unsigned long long>(done),
                  static_cast<unsigned long long>(total));
  } else {
    std::snprintf(line, sizeof line, ": %llu", static_cast<unsigned long long>(done));
  }
  const std::string text = what_ + line;
  std::fprintf(stderr, "\r%s", text.c_str());
  for (std::size_t i = text.size(); i < width_; ++i) std::fputc(' ', stderr);
  width_ = text.size();
  std::fflush(stderr);
}

void Progress::Done() {
  if (!shown_) return;
  std::fputc('\r', stderr);
  for (std::size_t i = 0; i < width_; ++i) std::fputc(' ', stderr);
  std::fputc('\r', stderr);
  std::fflush(stderr);
  shown_ = false;
  width_ = 0;
}

bool ReadWholeFile(const std::string& path, const std::string& role,
                   std::vector<std::uint8_t>* out) {
  out->clear();
  if (path == "-") SetStdinBinary();
  std::FILE* f = path == "-" ? stdin : std::fopen(path.c_str(), "rb");
  if (f == nullptr) {
    Error(role, path, DescribeErrno(errno));
    return false;
  }
  std::uint8_t chunk[1 << 16];
  bool ok = true;
  for (;;) {
    const std::size_t got = std::fread(chunk, 1, sizeof chunk, f);
    try {
      out->insert(out->end(), chunk, chunk + got);
    } catch (const std::bad_alloc&) {
      // A 32-bit process runs out of address space long before 2 GiB.
      Error(role, path, "not enough memory to read it");
      ok = false;
      break;
    }
    if (got < sizeof chunk) {
      if (std::ferror(f)) {
        Error(role, path, DescribeErrno(errno == 0 ? EIO : errno));
        ok = false;
      }
      break;
    }
    if (out->size() > 0x7FFFFFFFu) {
      Error(role, path, "file too large (2 GiB or more)");
      ok = false;
      break;
    }
  }
  // The file may be a private key container: no copy of it stays behind.
  cf::SecureWipe(chunk, sizeof chunk);
  if (f != stdin) std::fclose(f);
  return ok;
}

}  // namespace cli
