// What cfcrypt --version prints.
#pragma once

#include <string>

namespace cli {

// The lines of cfcrypt --version: the program and its version, then the
// digest core and the arithmetic kernel this run uses.
std::string VersionText();

}  // namespace cli
