// The container cipher's keystream without a division in its loop: the
// loader's 20-byte key runs unrolled with the key array in registers, other
// lengths step their index by comparison.
#include "keys/cipher_stream.h"

#include <cstddef>
#include <cstring>

#include "core.h"

namespace cf {
namespace {

constexpr std::size_t kRoundsPerByte = 40;  // 8 shifts of 5 rounds

// L with 40 mod L == 0 and L >= 5: every byte starts at index 0 and no
// neighbour of k[d] is k[d] itself, so the three additions to k[d] read
// values that the round does not change and may be summed first.
template <std::size_t L>
void NextFixed(CipherStream* s, std::uint8_t* out, std::int32_t count) noexcept {
  static_assert(kRoundsPerByte % L == 0 && L >= 5);
  std::uint8_t k[L];
  std::memcpy(k, s->k, L);
  std::uint32_t acc = s->acc;
  for (std::int32_t n = 0; n < count; ++n) {
#pragma GCC unroll 40
    for (std::size_t r = 0; r < kRoundsPerByte; ++r) {
      const std::size_t d = r % L;
      acc += k[d];
      k[d] = static_cast<std::uint8_t>(k[d] + k[(d + 1) % L] + k[(d + 3) % L] + k[(d + 4) % L]);
      if (r % 5 == 4) acc <<= 1;
    }
    out[n] = static_cast<std::uint8_t>(acc);
    acc >>= 8;
  }
  std::memcpy(s->k, k, L);
  s->acc = acc;
  SecureWipe(k, sizeof k);
}

// Any length: indices wrap by comparison. For L below 5 a neighbour can be
// k[d] itself, so the three additions stay in order.
void NextAny(CipherStream* s, std::uint8_t* out, std::int32_t count) noexcept {
  const std::uint32_t len = s->len;
  std::uint8_t* k = s->k;
  std::uint32_t d = s->d;
  std::uint32_t acc = s->acc;
  auto ahead = [len](std::uint32_t i, std::uint32_t by) noexcept {
    std::uint32_t j = i + by;
    while (j >= len) j -= len;
    return j;
  };
  for (std::int32_t n = 0; n < count; ++n) {
    for (int bit = 0; bit < 8; ++bit) {
      for (int round = 0; round < 5; ++round) {
        acc += k[d];
        k[d] = static_cast<std::uint8_t>(k[d] + k[ahead(d, 1)]);
        k[d] = static_cast<std::uint8_t>(k[d] + k[ahead(d, 3)]);
        k[d] = static_cast<std::uint8_t>(k[d] + k[ahead(d, 4)]);
        d = ahead(d, 1);
      }
      acc <<= 1;
    }
    out[n] = static_cast<std::uint8_t>(acc);
    acc >>= 8;
  }
  s->d = d;
  s->acc = acc;
}

}  // namespace

bool CipherStreamStart(CipherStream* stream, const std::uint8_t* key,
                       std::int32_t key_length) noexcept {
  std::memset(stream, 0, sizeof *stream);
  const std::uint32_t len = static_cast<std::uint32_t>(key_length) & 63u;
  if (len == 0) return false;
  for (std::uint32_t i = 0; i < len; ++i) stream->k[i] = key[i];
  stream->len = len;
  return true;
}

void CipherStreamNext(CipherStream* stream, std::uint8_t* out, std::int32_t count) noexcept {
  if (count <= 0 || stream->len == 0) return;
  if (stream->len == 20) {
    NextFixed<20>(stream, out, count);
  } else {
    NextAny(stream, out, count);
  }
}

bool ContainerKeystream(const std::uint8_t* key, std::int32_t key_length, std::uint8_t* out,
                        std::int16_t count) noexcept {
  if (count <= 0) return false;
  CipherStream stream;
  const bool ok = CipherStreamStart(&stream, key, key_length);
  if (ok) CipherStreamNext(&stream, out, count);
  SecureWipe(&stream, sizeof stream);
  return ok;
}

}  // namespace cf
