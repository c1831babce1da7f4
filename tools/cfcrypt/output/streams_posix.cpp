#include <unistd.h>

#include <cstdio>

#include "output/streams.h"

namespace cli {

// POSIX streams carry bytes unchanged.
void SetStdinBinary() {}
void SetStdoutBinary() {}

bool StderrIsTerminal() {
  return isatty(fileno(stderr)) != 0;
}

bool StdoutIsTerminal() {
  return isatty(fileno(stdout)) != 0;
}

}  // namespace cli
