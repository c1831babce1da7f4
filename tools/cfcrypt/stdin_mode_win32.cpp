/*
 * Switches the descriptor under stdin, so reads through it come untranslated.
 */
#include <fcntl.h>
#include <io.h>

#include <cstdio>

#include "stdin_mode.h"

namespace cli {

void SetStdinBinary() {
  _setmode(_fileno(stdin), _O_BINARY);
}

}  // namespace cli
