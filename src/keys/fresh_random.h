// The system randomness every key load mixes into its nonce material, read
// from the operating system a block at a time.
//
// A system call costs more than the 64 bytes a load needs, so the process
// keeps a pool: one read of kFreshPoolBytes serves kFreshPoolBytes / 64
// loads. Each load takes the next 64 bytes, which are wiped from the pool as
// they are handed out; an empty pool is refilled. The pool lives in a block
// that a child made by fork() sees zero-filled (platform/platform.h), and a
// zero-filled pool reads as empty and unlocked, so parent and child never
// hand out the same bytes. Where the system cannot wipe a block on fork,
// nothing is pooled and every load reads its own 64 bytes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace cf {

// A generator of system randomness: fills n bytes and returns true, or
// returns false when no fresh randomness can be had.
using RandomSource = bool (*)(void* buffer, std::size_t n) noexcept;

inline constexpr std::size_t kFreshBytes = 64;
inline constexpr std::size_t kFreshPoolBytes = 4032;  // 63 loads; the pool fills one page
static_assert(kFreshPoolBytes % kFreshBytes == 0);

// out := the next kFreshBytes bytes of the pool, refilling it from the
// system generator (cf::SystemRandom) when it is empty. False when that
// generator fails; out is then zero-filled and the pool left empty. Safe
// from any number of threads.
bool TakeFreshRandom(std::uint8_t out[kFreshBytes]) noexcept;

// Test seam: the generator the pool is filled from; null restores
// cf::SystemRandom. The pool is emptied (and wiped) either way, so the next
// take reads a block from the new source.
void SetFreshPoolSource(RandomSource source) noexcept;

}  // namespace cf
