#include "diagnostics.h"

#include <cstdio>

#include "common/file_errors.h"
#include "names.h"

namespace cli {

void Error(const std::string& role, const std::string& name, const std::string& what) {
  std::fprintf(stderr, "cfcrypt: %s %s: %s\n", role.c_str(), QuoteName(name).c_str(), what.c_str());
}

void Error(const std::string& what) {
  std::fprintf(stderr, "cfcrypt: %s\n", what.c_str());
}

bool StdoutFinished() {
  static bool reported = false;
  if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return true;
  if (!reported) {
    reported = true;
    Error("standard output cannot be written");
  }
  return false;
}

std::string DescribeErrno(int error) {
  return common::FileErrorWords(error);
}

}  // namespace cli
