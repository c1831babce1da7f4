#include "keys/cipher.h"

#include "core.h"

namespace cf {

void ContainerCipher(std::uint8_t* buffer, const std::uint8_t* key, std::int16_t count,
                     std::int32_t key_length) noexcept {
  const std::uint32_t len = static_cast<std::uint32_t>(key_length) & (kCipherKeyArray - 1);
  if (count <= 0 || len == 0) return;

  std::uint8_t k[kCipherKeyArray] = {};
  for (std::uint32_t i = 0; i < len; ++i) k[i] = key[i];

  std::uint32_t acc = 0;
  std::uint32_t d = 0;  // invariant: d < len
  for (std::int16_t n = 0; n < count; ++n) {
    for (int bit = 0; bit < 8; ++bit) {
      for (int round = 0; round < 5; ++round) {
        acc += k[d];
        k[d] = static_cast<std::uint8_t>(k[d] + k[(d + 1) % len]);
        k[d] = static_cast<std::uint8_t>(k[d] + k[(d + 3) % len]);
        k[d] = static_cast<std::uint8_t>(k[d] + k[(d + 4) % len]);
        d = (d + 1) % len;
      }
      acc <<= 1;
    }
    buffer[n] = static_cast<std::uint8_t>(buffer[n] ^ (acc & 0xFFu));
    acc >>= 8;
  }

  SecureWipe(k, sizeof k);
}

}  // namespace cf
