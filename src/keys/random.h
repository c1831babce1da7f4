// Random generators of the key code.
//
// Two engines:
//  - the process-wide minimal standard generator (Park and Miller,
//    seed := 16807 * seed mod 2^31 - 1), reseeded from the clock and a reseed
//    counter; it supplies the odd random value of the signing code;
//  - the block generator, a lagged subtractive generator modulo the prime
//    65257 with its own output mixing, set up from 62 bytes of key material.
// RandomizePool combines both to turn a key's nonce material into fresh bytes.
//
// None of this is a cryptographically strong generator: the process-wide seed
// comes from the calendar time, the millisecond tick count and a counter, and
// a single output of RandomDraw reveals the seed up to the bound. The block
// generator's state derives from key material and is wiped after use.
#pragma once

#include <cstddef>
#include <cstdint>

namespace cf {

// ---- Minimal standard generator ---------------------------------------------

// One step of the minimal standard generator, computed in 32-bit arithmetic by
// splitting the seed into 16-bit halves and folding twice. Any 32-bit seed is
// accepted: seeds of 2^31 and above (a reseed can produce them) are reduced
// along the way, 2^31 and 0xFFFFFFFF both stepping to 16807. The result lies
// in 0 to 2^31 - 1; 0 and 2^31 - 1 map to themselves.
std::uint32_t RandomStep(std::uint32_t seed) noexcept;

// Takes one step of the process-wide generator and returns the new seed modulo
// bound. Bound must be 1 or more; a bound of 0 or less returns 0 and leaves
// the seed alone. The bias of the reduction is of no concern to its users
// (bounds 255 and 256).
std::uint16_t RandomDraw(std::int16_t bound) noexcept;

// seed := clock() XOR counter, then counter := counter + 1 (mod 2^16). The
// clock is the calendar time in seconds XOR the milliseconds since the system
// started, unless a test has installed another one with RandomSetClock.
void RandomReseed() noexcept;

// Seed and reseed counter are one 64-bit atomic word (seed in the low half,
// counter in the high half), replaced by a compare-exchange loop: concurrent
// draws and reseeds each read and replace a whole state, and no step or
// reseed is lost. Callers need no lock of their own.

// Test seams. RandomSetState replaces seed and counter at once; RandomSeed
// reads the current seed. RandomSetClock installs the clock of RandomReseed;
// null restores the default clock.
using RandomClock = std::uint32_t (*)() noexcept;
void RandomSetState(std::uint32_t seed, std::uint16_t counter) noexcept;
std::uint32_t RandomSeed() noexcept;
void RandomSetClock(RandomClock clock) noexcept;

// ---- Block generator ----------------------------------------------------------

// Modulus of the block generator's words (a prime; 65536 - 279).
inline constexpr std::uint16_t kBlockGenModulus = 65257;
inline constexpr std::size_t kBlockGenWords = 31;
inline constexpr std::size_t kBlockGenMaterial = 62;

// State of one block generator. Invariant: every p[i] < kBlockGenModulus.
struct BlockGenState {
  std::uint16_t p[kBlockGenWords];  // lagged subtractive state
  std::uint8_t carry;               // high byte of the previous output mix
  std::uint16_t sum;                // running sum A of state words (mod 2^16)
  std::uint16_t chain;              // rotating chain value h
};
static_assert(sizeof(BlockGenState) == 68);
static_assert(offsetof(BlockGenState, p) == 0);
static_assert(offsetof(BlockGenState, carry) == 62);
static_assert(offsetof(BlockGenState, sum) == 64);
static_assert(offsetof(BlockGenState, chain) == 66);

// p[i] := material[2i] + 256 * material[2i + 1], reduced once by 65257 when
// 65257 or more (so 65257..65535 become 0..278); carry, sum and chain := 0;
// then five steps whose output is discarded (and wiped). The whole state is
// written; it need not be zero-filled first.
void BlockGenSetup(BlockGenState* state, const std::uint8_t material[kBlockGenMaterial]) noexcept;

// Produces 31 bytes. For k = 30 down to 0, in that order:
//   h := p[(k - 20) mod 31] + (h rotated right by 1 within 16 bits)
//   A := A + p[k]
//   p[k] := p[k] - p[(k - 10) mod 31] mod 65257
//   out[k] := carry + low byte of (h XOR A); carry := high byte of (h XOR A)
// so out[30], out[29], ..., out[0] is the order of production. Each read sees
// the words as changed so far, which makes the words follow
// x(t) = x(t - 31) - x(t - 21) mod 65257 over successive calls.
// Requires the word invariant on entry and keeps it. out must not overlap
// state.
void BlockGenStep(BlockGenState* state, std::uint8_t out[kBlockGenWords]) noexcept;

// Turns buffer[0..length-1] into random bytes derived from the first 64 bytes
// of buffer (the key's nonce material), the clock and the reseed counter:
//   reseed; buffer[i] ^= RandomDraw(256) for i = 0..61;
//   set up a block generator from buffer[0..61];
//   discard (buffer[62] XOR buffer[63]) & 15 blocks; reseed;
//   fill buffer from byte 0 with block bytes in the order of production, each
//   XORed with its own RandomDraw(256), dropping the rest of the last block.
// The buffer must hold at least 64 bytes and at least length bytes. Length
// must be 1 to 32767; 0 or less leaves the buffer and the generator alone.
// With a length below 62, bytes length..61 keep their XOR with the draws.
// The generator state and its output blocks are wiped before return.
void RandomizePool(std::uint8_t* buffer, std::int16_t length) noexcept;

}  // namespace cf
