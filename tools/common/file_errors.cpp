/*
 * Turns error numbers, filesystem error codes and FileProblem values into short phrases. The int
 * overload tests this layer's own numbers first, then tagged Windows codes, then errno values. The
 * error_code overload passes it whatever maps to errno, and SystemErrorWords covers numbers that
 * have no phrase.
 */
#include "common/file_errors.h"

#include <cerrno>

namespace common {
namespace {

// Built by appending: GCC 12's -Wrestrict misfires on "literal" + string.
std::string SystemErrorWords(long number) {
  std::string words = "system error ";
  words += std::to_string(number);
  return words;
}

}  // namespace

std::string FileErrorWords(int error_number) {
  if (error_number == kKeptReplaced) return "it keeps being replaced";
  if (error_number == kLockHeld) return "another process kept it locked";
  // Negative numbers are kept out because bit 30 is set in small ones such as -1 too. A tagged
  // 0x40000020 loses its tag and gives "system error 32".
  if (error_number > 0 && (error_number & kSystemErrorBase) != 0)
    return SystemErrorWords(error_number & ~kSystemErrorBase);
  switch (error_number) {
    case ENOENT:
      return "no such file";
    case EACCES:
    case EPERM:
      return "permission denied";
    case EISDIR:
      return "is a folder";
    case ENOTDIR:
      return "a folder on its path is not a folder";
    case EEXIST:
      return "exists already";
    case ENOSPC:
      return "no space left on the disk";
    case EROFS:
      return "the file system is read-only";
    case EMFILE:
    case ENFILE:
      return "too many open files";
    case ENOMEM:
      return "not enough memory";
    case EFBIG:
    case EOVERFLOW:
      return "file too large";
    case ENAMETOOLONG:
      return "name too long";
    case EIO:
      return "input/output error";
    default:
      return SystemErrorWords(error_number);
  }
}

std::string FileErrorWords(const std::error_code& ec) {
  // On Windows, system code 2 maps to ENOENT and reads "no such file"; a code without a mapping
  // keeps its own category, and its raw number is shown.
  const std::error_condition condition = ec.default_error_condition();
  if (condition.category() == std::generic_category()) return FileErrorWords(condition.value());
  return SystemErrorWords(ec.value());
}

std::string FileProblemWords(FileProblem problem) {
  switch (problem) {
    case FileProblem::kNotRegular:
      return kNotRegularWords;
    case FileProblem::kTooLarge:
      return kTooLargeWords;
    case FileProblem::kShrank:
      return kShrankWords;
    case FileProblem::kGrew:
      return kGrewWords;
  }
  return "system error";
}

}  // namespace common
