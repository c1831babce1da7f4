// The keystream of ContainerCipher on its own (keys/cipher.h describes it).
// The keystream depends on the key alone, so a caller that enciphers and
// deciphers one buffer with one key makes it once and XORs it twice.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/variants.h"

namespace cf {

// Running state of one keystream: the key array, its length L (1 to 63) and
// the accumulator. Between bytes the index d is 40 * (bytes made) mod L.
struct CipherStream {
  std::uint8_t k[64];
  std::uint32_t len;
  std::uint32_t d;
  std::uint32_t acc;
};
static_assert(sizeof(CipherStream) == 76);

// Starts the keystream of key for key_length (counted modulo 64, as in
// ContainerCipher). Returns false, with the state zero-filled, for a length
// of 0 mod 64, whose keystream is empty.
bool CipherStreamStart(CipherStream* stream, const std::uint8_t* key,
                       std::int32_t key_length) noexcept;

// out[0..count-1] := the next count keystream bytes. out may overlap nothing
// of the state.
void CipherStreamNext(CipherStream* stream, std::uint8_t* out, std::int32_t count) noexcept;

// ContainerCipher's keystream for the first count bytes: out[i] is what the
// cipher XORs into byte i. A count of 0 or less, or a length of 0 mod 64,
// writes nothing and returns false. out may overlap key. Every buffer of its
// own is wiped (registers are not); out holds key material and is the
// caller's to wipe.
bool ContainerKeystream(const std::uint8_t* key, std::int32_t key_length, std::uint8_t* out,
                        std::int16_t count) noexcept;

// The two ways of making the 20-byte key's keystream: the portable one, and
// on x86 one with SSE2. Both continue the stream's state.
void CipherStreamTwentyPortable(CipherStream* stream, std::uint8_t* out,
                                std::int32_t count) noexcept;
#if defined(__i386__) || defined(__x86_64__)
#define CF_CIPHER_SSE2 1
void CipherStreamTwentySse2(CipherStream* stream, std::uint8_t* out, std::int32_t count) noexcept;
#endif

// The 20-byte key's first count keystream bytes (1 to kLinearStreamBytes) as
// a linear map of the key bytes, which is what ContainerKeystream uses for
// that key length when the processor has SSE2; any other count writes
// nothing. The tests compare it with the stream.
inline constexpr std::size_t kLinearStreamBytes = 256;
static_assert(kLinearStreamBytes % 16 == 0);
#ifdef CF_CIPHER_SSE2
void KeystreamTwentyLinearSse2(const std::uint8_t* key, std::uint8_t* out,
                               std::int32_t count) noexcept;
#endif
// The same bytes without the map, by a stream of its own run by the portable
// code (and wiped): the portable variant's.
void KeystreamTwentyByStream(const std::uint8_t* key, std::uint8_t* out,
                             std::int32_t count) noexcept;

// One variant of the "cipher keystream" family (platform/variants.h):
// "portable" (the stream's own code, which also makes the first bytes) or,
// on x86, "sse2" (both SSE2 routines). CipherStreamNext and
// ContainerKeystream use the one in use.
struct CipherKeystreamSet {
  void (*twenty)(CipherStream* stream, std::uint8_t* out, std::int32_t count) noexcept;
  void (*linear)(const std::uint8_t* key, std::uint8_t* out, std::int32_t count) noexcept;
};

VariantFamily& CipherKeystreamFamily() noexcept;

}  // namespace cf
