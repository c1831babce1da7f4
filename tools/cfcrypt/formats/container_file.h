// Private key containers as the signing commands read them, and the words for
// why one is refused. Nothing here prints or returns key material: the
// container's bytes are secret (whoever holds them can sign), and scratch
// copies decoded to find a reason are wiped before the return.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "issuer/sign_file.h"

namespace cli {

// Reads the key container file at path into *blob. A missing or unreadable
// file, a folder, or a file of other than 313 bytes is reported as
// "cfcrypt: key PATH: WHY" and gives false (with *blob wiped and empty).
bool ReadKeyContainer(const std::string& path, std::vector<std::uint8_t>* blob);

// True for 313 bytes whose container label reads right once unscrambled:
// a private key container, sound or not.
bool LooksLikeContainer(const std::vector<std::uint8_t>& bytes);

// Why the loader gives no key for these 313 bytes (scrambled, as CF_PTOP takes
// them), in words: the container label, the issuer block, the private length,
// the key flags, the check value or the end of validity (with its date). For
// a container that decodes here, the reason left is that loading itself
// failed (no memory or no system randomness).
std::string ContainerRefusal(const std::uint8_t* blob);

// Loads the container read by ReadKeyContainer. On refusal prints
// "cfcrypt: key PATH: refused: WHY" and returns an empty pointer.
issuer::SigningKeyPtr LoadKeyContainer(const std::string& path,
                                       const std::vector<std::uint8_t>& blob);

// The bytes with printable ASCII as it is and every other byte, and the
// backslash, as \xHH (upper-case digits): safe on a terminal and in a pipe,
// and the exact bytes can be read back from it.
std::string EscapeBytes(const std::string& bytes);

}  // namespace cli
