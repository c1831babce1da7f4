#include "keys/cipher.h"

#include "core.h"
#include "keys/cipher_stream.h"

namespace cf {

void ContainerCipher(std::uint8_t* buffer, const std::uint8_t* key, std::int16_t count,
                     std::int32_t key_length) noexcept {
  if (count <= 0) return;
  // The key is copied into the stream state before the buffer is touched.
  CipherStream stream;
  if (CipherStreamStart(&stream, key, key_length)) {
    std::uint8_t chunk[64];
    for (std::int32_t at = 0; at < count; at += static_cast<std::int32_t>(sizeof chunk)) {
      const std::int32_t n = count - at < 64 ? count - at : 64;
      CipherStreamNext(&stream, chunk, n);
      for (std::int32_t i = 0; i < n; ++i)
        buffer[at + i] = static_cast<std::uint8_t>(buffer[at + i] ^ chunk[i]);
    }
    SecureWipe(chunk, sizeof chunk);
  }
  SecureWipe(&stream, sizeof stream);
}

}  // namespace cf
