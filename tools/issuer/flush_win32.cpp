// FlushToDisk for Windows: fflush, then _commit of the runtime's descriptor
// (FlushFileBuffers underneath).
#include <io.h>

#include "sign_file.h"

namespace issuer {

bool FlushToDisk(std::FILE* file) {
  if (std::fflush(file) != 0) return false;
  return _commit(_fileno(file)) == 0;
}

}  // namespace issuer
