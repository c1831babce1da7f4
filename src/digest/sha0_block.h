// The SHA-0 block core: the compression function over whole 64-byte blocks,
// beneath the byte-level context logic of digest.cpp.
//
// A core compresses count consecutive blocks into the five chaining words,
// each block's bytes packed big-endian into its sixteen message words:
//   state[5] <- SHA-0 compression of blocks[0..64*count-1], in order.
// The blocks may sit at any address (no alignment is assumed) and must not
// overlap state. A count of 0 leaves state alone. Cores read nothing else
// and write nothing but state; their running time depends on count only.
//
// Every core gives the same state as the portable one, bit for bit; they
// differ in speed only. They are the variants of the "digest core" family
// (platform/variants.h): the portable core, and the x86 SHA extensions core
// where the processor has them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/variants.h"

namespace cf {

inline constexpr std::size_t kSha0BlockBytes = 64;

using Sha0BlockFn = void (*)(std::uint32_t state[5], const std::uint8_t* blocks,
                             std::size_t count) noexcept;

// The portable core: plain C++, any processor, the reference of the others.
void Sha0BlocksPortable(std::uint32_t state[5], const std::uint8_t* blocks,
                        std::size_t count) noexcept;

#if (defined(__x86_64__) || defined(__i386__)) && !defined(CF_PORTABLE_ONLY)
#define CF_SHA0_SHANI 1
// The x86 SHA extensions core (sha1rnds4 and sha1nexte for the rounds,
// sha1msg1 and SSE xors for the schedule), in x86 builds other than
// CF_PORTABLE_ONLY. Only to be called when Cpu().sha, .ssse3 and .sse41 are
// all set. Code outside the library reaches the cores through the family,
// which knows what the library was built with.
void Sha0BlocksShaNi(std::uint32_t state[5], const std::uint8_t* blocks,
                     std::size_t count) noexcept;
#endif

// The family: "portable", then "sha-ni" in x86 builds.
VariantFamily& DigestCores() noexcept;

// Core i of the family (i below DigestCores().count), for benchmarks and
// tests; call it only where VariantAvailable says the processor runs it.
Sha0BlockFn DigestCoreAt(std::size_t i) noexcept;

// The core in use.
inline Sha0BlockFn ActiveDigestCore() noexcept {
  return DigestCoreAt(VariantInUse(DigestCores()));
}

// The name of the core in use, e.g. "sha-ni" or "portable".
inline const char* DigestCoreName() noexcept {
  return VariantInUseName(DigestCores());
}

}  // namespace cf
