// What cfcrypt --version prints.
#pragma once

#include <string>

namespace cli {

// The lines of cfcrypt --version: the program and its version, the variant
// of each family (digest core, arithmetic, ...) this run uses, then the
// parameter set the module is built from (development or production) with
// the fingerprint of its built-in verification key.
std::string VersionText();

// The same as one JSON object on a line (cfcrypt --version --json): schema,
// command "version", version, parameters, fingerprint (the built-in key's),
// variants (each family's name and the variant in use).
std::string VersionJson();

}  // namespace cli
