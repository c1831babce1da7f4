// What cfcrypt --version prints.
#pragma once

#include <string>

namespace cli {

// The lines of cfcrypt --version: the program and its version, then the
// variant of each family (digest core, arithmetic, ...) this run uses.
std::string VersionText();

}  // namespace cli
