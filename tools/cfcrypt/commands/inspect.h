// What cfcrypt inspect says about a file's bytes, as a function of its own
// (for the command and for tests that feed it bytes).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace cli {

// Prints what bytes are, as inspect does for a file of that name: text
// lines, or with json one JSON object on a line. Returns 0 for a sound key
// container, public key record or signed data, 1 otherwise. The caller
// wipes bytes afterwards (they may be a private key container).
int InspectData(const std::string& name, const std::vector<std::uint8_t>& bytes, bool json);

}  // namespace cli
