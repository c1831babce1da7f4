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
// differ in speed only. The core in use is picked once per process, on first
// use (thread-safe), from the processor layer (platform/cpu.h): the x86 SHA
// extensions core when the processor has them, else the portable core, which
// is also what CFCRYPT_PORTABLE=1 or the CF_PORTABLE_ONLY build gives.
#pragma once

#include <cstddef>
#include <cstdint>

namespace cf {

inline constexpr std::size_t kSha0BlockBytes = 64;

using Sha0BlockFn = void (*)(std::uint32_t state[5], const std::uint8_t* blocks,
                             std::size_t count) noexcept;

struct DigestCore {
  const char* name;  // "portable", "sha-ni"
  Sha0BlockFn compress;
};

// The portable core: plain C++, any processor, the reference of the others.
void Sha0BlocksPortable(std::uint32_t state[5], const std::uint8_t* blocks,
                        std::size_t count) noexcept;

#if (defined(__x86_64__) || defined(__i386__)) && !defined(CF_PORTABLE_ONLY)
#define CF_SHA0_SHANI 1
// The x86 SHA extensions core (sha1rnds4 and sha1nexte for the rounds,
// sha1msg1 and SSE xors for the schedule), in x86 builds other than
// CF_PORTABLE_ONLY. Only to be called when Cpu().sha, .ssse3 and .sse41 are
// all set. Code outside the library reaches the cores through
// DigestCoresAvailable, which knows what the library was built with.
void Sha0BlocksShaNi(std::uint32_t state[5], const std::uint8_t* blocks,
                     std::size_t count) noexcept;
#endif

// The cores this processor can run in this process, the portable core first.
// Writes up to capacity entries and returns their number.
std::size_t DigestCoresAvailable(DigestCore* out, std::size_t capacity) noexcept;

// The core in use: chosen on the first call, the same for the whole process.
const DigestCore& ActiveDigestCore() noexcept;

// The name of the core in use, e.g. "sha-ni" or "portable".
const char* DigestCoreName() noexcept;

}  // namespace cf
