#include "output/diagnostics.h"

#include <cstdio>

#include "common/file_errors.h"
#include "output/names.h"

namespace cli {

namespace {

std::string g_first_error;
std::string g_last_words;

void Keep(const std::string& message, const std::string& words) {
  if (g_first_error.empty()) g_first_error = message;
  g_last_words = words;
}

}  // namespace

void Error(const std::string& role, const std::string& name, const std::string& what) {
  const std::string message = role + " " + QuoteName(name) + ": " + what;
  std::fprintf(stderr, "cfcrypt: %s\n", message.c_str());
  Keep(message, what);
}

void Error(const std::string& what) {
  std::fprintf(stderr, "cfcrypt: %s\n", what.c_str());
  Keep(what, what);
}

std::string FirstErrorMessage() {
  return g_first_error;
}

std::string LastErrorWords() {
  return g_last_words;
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
