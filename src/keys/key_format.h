// Fixed bytes of the private key container and the signing key. Like the
// group constants they come from the public parameters file (mp/params.h),
// whose generated source defines them.
#pragma once

#include <cstdint>

namespace cf {

extern const std::uint8_t kScrambleByte;   // XORed over every container byte
extern const std::uint8_t kCheckByte;      // last byte of the check block
extern const std::uint8_t kNonceSeed[20];  // nonce_seed of a freshly loaded key

}  // namespace cf
