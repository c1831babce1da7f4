// The container cipher's keystream without a division in its loop: the
// loader's 20-byte key a whole pass over the key array at a time, other
// lengths round by round with the index stepped by comparison.
#include "keys/cipher_stream.h"

#include <cstddef>
#include <cstring>
#include <iterator>

#include "core.h"
#include "keys/cipher.h"
#include "platform/cpu.h"
#include "platform/variants.h"

namespace cf {
namespace {

// The key length that counts: key_length mod 64 on its two's complement bits.
constexpr std::uint32_t KeyArrayLength(std::int32_t key_length) noexcept {
  return static_cast<std::uint32_t>(key_length) & static_cast<std::uint32_t>(kCipherKeyArray - 1);
}

// The loader's length, 20: every byte is two whole passes over the key array
// (40 rounds), starting at index 0. Within a pass round d changes k[d] only,
// after reading it, so:
//  - the five bytes each group of five rounds adds to the accumulator are the
//    array's values at the start of the pass;
//  - rounds 0 to 15 read only values from the start of the pass (their
//    neighbours d+1, d+3, d+4 are still ahead), so they are sixteen
//    independent sums; rounds 16 to 19 read k[0..3] as those rounds left
//    them and each other's bytes not at all.
}  // namespace

void CipherStreamTwentyPortable(CipherStream* s, std::uint8_t* out, std::int32_t count) noexcept {
  constexpr std::size_t L = 20;
  std::uint8_t k[L];
  std::uint8_t head[16];
  std::memcpy(k, s->k, L);
  std::uint32_t acc = s->acc;
  for (std::int32_t n = 0; n < count; ++n) {
    for (int pass = 0; pass < 2; ++pass) {
      for (std::size_t group = 0; group < L / 5; ++group) {
        std::uint32_t sum = 0;
        for (std::size_t i = 5 * group; i < 5 * group + 5; ++i) sum += k[i];
        acc = (acc + sum) << 1;
      }
      for (std::size_t d = 0; d < 16; ++d)
        head[d] = static_cast<std::uint8_t>(k[d] + k[d + 1] + k[d + 3] + k[d + 4]);
      k[16] = static_cast<std::uint8_t>(k[16] + k[17] + k[19] + head[0]);
      k[17] = static_cast<std::uint8_t>(k[17] + k[18] + head[0] + head[1]);
      k[18] = static_cast<std::uint8_t>(k[18] + k[19] + head[1] + head[2]);
      k[19] = static_cast<std::uint8_t>(k[19] + head[0] + head[2] + head[3]);
      std::memcpy(k, head, sizeof head);
    }
    out[n] = static_cast<std::uint8_t>(acc);
    acc >>= 8;
  }
  std::memcpy(s->k, k, L);
  s->acc = acc;
  SecureWipe(k, sizeof k);
  SecureWipe(head, sizeof head);
}

void KeystreamTwentyByStream(const std::uint8_t* key, std::uint8_t* out,
                             std::int32_t count) noexcept {
  if (count < 1 || count > static_cast<std::int32_t>(kLinearStreamBytes)) return;
  CipherStream stream;
  CipherStreamStart(&stream, key, 20);
  CipherStreamTwentyPortable(&stream, out, count);
  SecureWipe(&stream, sizeof stream);
}

namespace {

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

namespace {

constexpr VariantRow<CipherKeystreamSet> kRows[] = {
    {{"portable", kNeedsNothing}, {CipherStreamTwentyPortable, KeystreamTwentyByStream}},
#ifdef CF_CIPHER_SSE2
    {{"sse2", kNeedsSse2}, {CipherStreamTwentySse2, KeystreamTwentyLinearSse2}},
#endif
};

constexpr auto kInfos = VariantInfos(kRows);
constinit VariantFamily g_family{"cipher keystream", kInfos.data(), kInfos.size()};

const CipherKeystreamSet& InUse() noexcept {
  return kRows[VariantInUse(g_family)].impl;
}

}  // namespace

VariantFamily& CipherKeystreamFamily() noexcept {
  return g_family;
}

bool CipherStreamStart(CipherStream* stream, const std::uint8_t* key,
                       std::int32_t key_length) noexcept {
  std::memset(stream, 0, sizeof *stream);
  const std::uint32_t len = KeyArrayLength(key_length);
  if (len == 0) return false;
  for (std::uint32_t i = 0; i < len; ++i) stream->k[i] = key[i];
  stream->len = len;
  return true;
}

void CipherStreamNext(CipherStream* stream, std::uint8_t* out, std::int32_t count) noexcept {
  if (count <= 0 || stream->len == 0) return;
  if (stream->len == 20) {
    InUse().twenty(stream, out, count);
  } else {
    NextAny(stream, out, count);
  }
}

bool ContainerKeystream(const std::uint8_t* key, std::int32_t key_length, std::uint8_t* out,
                        std::int16_t count) noexcept {
  if (count <= 0) return false;
  if (KeyArrayLength(key_length) == 20u && count <= static_cast<std::int16_t>(kLinearStreamBytes)) {
    InUse().linear(key, out, count);
    return true;
  }
  CipherStream stream;
  const bool ok = CipherStreamStart(&stream, key, key_length);
  if (ok) CipherStreamNext(&stream, out, count);
  SecureWipe(&stream, sizeof stream);
  return ok;
}

}  // namespace cf
