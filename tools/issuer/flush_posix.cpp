// FlushToDisk for POSIX systems: fflush, then fsync of the descriptor.
#include <unistd.h>

#include "sign_file.h"

namespace issuer {

bool FlushToDisk(std::FILE* file) {
  if (std::fflush(file) != 0) return false;
  return fsync(fileno(file)) == 0;
}

}  // namespace issuer
