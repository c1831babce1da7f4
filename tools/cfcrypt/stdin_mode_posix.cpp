#include "stdin_mode.h"

namespace cli {

// POSIX streams carry bytes unchanged.
void SetStdinBinary() {}

}  // namespace cli
