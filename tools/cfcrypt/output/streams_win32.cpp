#include <fcntl.h>
#include <io.h>

#include <cstdio>

#include "output/streams.h"

namespace cli {

void SetStdinBinary() {
  _setmode(_fileno(stdin), _O_BINARY);
}

void SetStdoutBinary() {
  std::fflush(stdout);
  _setmode(_fileno(stdout), _O_BINARY);
}

bool StderrIsTerminal() {
  return _isatty(_fileno(stderr)) != 0;
}

bool StdoutIsTerminal() {
  return _isatty(_fileno(stdout)) != 0;
}

}  // namespace cli
