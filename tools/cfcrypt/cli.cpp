#include "cli.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <utility>

#include "file_errors.h"
#include "stdin_mode.h"

#if defined(_WIN32)
#include <io.h>
#define CLI_ISATTY _isatty
#define CLI_FILENO _fileno
#else
#include <unistd.h>
#define CLI_ISATTY isatty
#define CLI_FILENO fileno
#endif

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

Progress::Progress(std::string what)
    : what_(std::move(what)), enabled_(CLI_ISATTY(CLI_FILENO(stderr)) != 0) {}

Progress::~Progress() {
  Done();
}

void Progress::Update(std::uint64_t done, std::uint64_t total) {
  if (!enabled_) return;
  const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::steady_clock::now().time_since_epoch())
                       .count();
  if (shown_ && now - last_ms_ < 200 && done != total) return;
  last_ms_ = now;
  shown_ = true;
  if (total != 0) {
    std::fprintf(stderr, "\r%s: %3u%% (%llu of %llu)\x1b[K", what_.c_str(),
                 static_cast<unsigned>(done * 100 / total), static_cast<unsigned long long>(done),
                 static_cast<unsigned long long>(total));
  } else {
    std::fprintf(stderr, "\r%s: %llu\x1b[K", what_.c_str(), static_cast<unsigned long long>(done));
  }
  std::fflush(stderr);
}

void Progress::Done() {
  if (!shown_) return;
  std::fputs("\r\x1b[K", stderr);
  std::fflush(stderr);
  shown_ = false;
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
    out->insert(out->end(), chunk, chunk + got);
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
  if (f != stdin) std::fclose(f);
  return ok;
}

}  // namespace cli
