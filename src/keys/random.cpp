#include "keys/random.h"

#include <atomic>
#include <cstring>

#include "core.h"
#include "platform/platform.h"

namespace cf {
namespace {

// Seed in bits 0..31, reseed counter in bits 32..47. The seed's start value is
// never used by the key code, which reseeds before every draw; 1 keeps an
// early draw from sticking at the generator's fixed point 0.
std::atomic<std::uint64_t> g_state{1};
std::atomic<RandomClock> g_clock{nullptr};

static_assert(std::atomic<std::uint64_t>::is_always_lock_free,
              "the generator state must be updated without a lock");

constexpr std::uint64_t Pack(std::uint32_t seed, std::uint16_t counter) noexcept {
  return static_cast<std::uint64_t>(seed) | (static_cast<std::uint64_t>(counter) << 32);
}
constexpr std::uint32_t SeedOf(std::uint64_t state) noexcept {
  return static_cast<std::uint32_t>(state);
}
constexpr std::uint16_t CounterOf(std::uint64_t state) noexcept {
  return static_cast<std::uint16_t>(state >> 32);
}

// 16807^4 mod 2^31 - 1: four steps of the generator at once.
constexpr std::uint32_t kModulus = 0x7FFFFFFFu;
constexpr std::uint32_t kFourSteps = [] {
  std::uint64_t x = 1;
  for (int i = 0; i < 4; ++i) x = x * 16807u % kModulus;
  return static_cast<std::uint32_t>(x);
}();

// a * b mod 2^31 - 1 for a, b below it, in [0, 2^31 - 2]: 2^31 = 1, so the
// bits from 31 up fold back onto the low ones, twice, then at most one
// subtraction.
inline std::uint32_t MulMod31(std::uint32_t a, std::uint32_t b) noexcept {
  const std::uint64_t x = static_cast<std::uint64_t>(a) * b;  // below 2^62
  std::uint64_t r = (x & kModulus) + (x >> 31);               // below 2^32
  r = (r & kModulus) + (r >> 31);                             // at most 2^31
  if (r >= kModulus) r -= kModulus;
  return static_cast<std::uint32_t>(r);
}

// draws[i] := the low byte of seed after i + 1 steps, for i below count (1 to
// kMaxBatch); returns the seed after count steps. The first step leaves a
// residue in [1, 2^31 - 2] for every seed that is not 0 mod 2^31 - 1 (any
// 32-bit value may come in, as reseeds leave them), and from a residue in that
// range a step is the exact product, so four interleaved sequences, each
// four steps at a time, give the same values as one: the dependent chain of
// single steps was the cost. Seeds of 0 mod 2^31 - 1 (0, 2^31 - 1 and
// 2^32 - 2) take the single steps, whose representatives of 0 differ.
constexpr std::size_t kMaxBatch = 64;

std::uint32_t StepBytes(std::uint32_t seed, std::uint8_t* draws, std::size_t count) noexcept {
  std::uint32_t s0 = RandomStep(seed);
  if (s0 == 0 || s0 == kModulus) {
    for (std::size_t i = 0; i < count; ++i) {
      seed = RandomStep(seed);
      draws[i] = static_cast<std::uint8_t>(seed & 0xFFu);  // seed mod 256
    }
    return seed;
  }
  // Four scalars rather than an array, so that they stay in registers.
  std::uint32_t s1 = RandomStep(s0);
  std::uint32_t s2 = RandomStep(s1);
  std::uint32_t s3 = RandomStep(s2);
  std::size_t i = 0;
  for (; i + 4 <= count; i += 4) {
    draws[i] = static_cast<std::uint8_t>(s0);
    draws[i + 1] = static_cast<std::uint8_t>(s1);
    draws[i + 2] = static_cast<std::uint8_t>(s2);
    draws[i + 3] = static_cast<std::uint8_t>(s3);
    seed = s3;
    s0 = MulMod31(s0, kFourSteps);
    s1 = MulMod31(s1, kFourSteps);
    s2 = MulMod31(s2, kFourSteps);
    s3 = MulMod31(s3, kFourSteps);
  }
  const std::uint32_t rest[3] = {s0, s1, s2};
  for (std::size_t j = 0; i + j < count; ++j) {
    draws[i + j] = static_cast<std::uint8_t>(rest[j]);
    seed = rest[j];
  }
  return seed;
}

// out[i] := RandomDraw(256) for i = 0..count-1, the count steps taken in one
// replacement of the state: the same steps as count single draws in a row,
// which concurrent draws could otherwise interleave with but never lose.
// count is 1 to kMaxBatch.
void DrawBytes(std::uint8_t* out, std::size_t count) noexcept {
  std::uint8_t draws[kMaxBatch];
  std::uint64_t old = g_state.load(std::memory_order_relaxed);
  std::uint32_t seed;
  do {
    seed = StepBytes(SeedOf(old), draws, count);
  } while (
      !g_state.compare_exchange_weak(old, Pack(seed, CounterOf(old)), std::memory_order_relaxed));
  for (std::size_t i = 0; i < count; ++i) out[i] = draws[i];
  SecureWipe(draws, sizeof draws);
}

std::uint32_t DefaultClock() noexcept {
  return ClockSeconds() ^ ClockTicks();
}

// x mod 65257 for x = a - b with a, b < 65257: a 16-bit borrow means the
// difference wrapped by 65536, and 65536 - 279 = 65257.
inline std::uint16_t SubMod(std::uint16_t a, std::uint16_t b) noexcept {
  std::uint16_t r = static_cast<std::uint16_t>(a - b);
  if (a < b) r = static_cast<std::uint16_t>(r - 279u);
  return r;
}

}  // namespace

std::uint32_t RandomStep(std::uint32_t seed) noexcept {
  // 16807 * seed = lo + hi * 2^16 with lo, hi < 16807 * 2^16 < 2^31, and
  // 2^31 = 1 mod 2^31 - 1: the low 15 bits of hi go in at bit 16, the rest of
  // hi enters at bit 0, and each overflow past bit 31 folds back as + 1.
  std::uint32_t lo = 16807u * (seed & 0xFFFFu);
  const std::uint32_t hi = 16807u * (seed >> 16);
  lo += (hi & 0x7FFFu) << 16;
  if (lo > 0x7FFFFFFFu) lo = (lo & 0x7FFFFFFFu) + 1u;
  lo += hi >> 15;
  if (lo > 0x7FFFFFFFu) lo = (lo & 0x7FFFFFFFu) + 1u;
  return lo;
}

std::uint16_t RandomDraw(std::int16_t bound) noexcept {
  if (bound < 1) return 0;
  std::uint64_t old = g_state.load(std::memory_order_relaxed);
  std::uint32_t seed;
  do {
    seed = RandomStep(SeedOf(old));
  } while (
      !g_state.compare_exchange_weak(old, Pack(seed, CounterOf(old)), std::memory_order_relaxed));
  return static_cast<std::uint16_t>(seed % static_cast<std::uint32_t>(bound));
}

void RandomReseed() noexcept {
  const RandomClock clock = g_clock.load(std::memory_order_relaxed);
  const std::uint32_t now = clock != nullptr ? clock() : DefaultClock();
  std::uint64_t old = g_state.load(std::memory_order_relaxed);
  std::uint64_t next;
  do {
    const std::uint16_t counter = CounterOf(old);
    next = Pack(now ^ counter, static_cast<std::uint16_t>(counter + 1u));
  } while (!g_state.compare_exchange_weak(old, next, std::memory_order_relaxed));
}

void RandomSetState(std::uint32_t seed, std::uint16_t counter) noexcept {
  g_state.store(Pack(seed, counter), std::memory_order_relaxed);
}

std::uint32_t RandomSeed() noexcept {
  return SeedOf(g_state.load(std::memory_order_relaxed));
}

void RandomSetClock(RandomClock clock) noexcept {
  g_clock.store(clock, std::memory_order_relaxed);
}

namespace {

// One step of the block generator, with its output (kOut) or only its state
// (a step whose block is discarded). In the order of production, word k
// (30 down to 0) reads p[k - 20] and p[k - 10] as this step has left them:
// from the old words for k - 20 >= 0 and k - 10 >= 0, and from words already
// replaced once the lag wraps. So the replaced words are made first, in two
// runs without a dependence inside either (the compiler may take them a
// vector at a time), and then the chain h, the running sum and the carry run
// over the 31 words with nothing else in their way.
template <bool kOut>
void Step(BlockGenState* state, std::uint8_t* out) noexcept {
  constexpr std::size_t n = kBlockGenWords;
  static_assert(n == 31);
  std::uint16_t old[n];
  std::memcpy(old, state->p, sizeof old);
  std::uint16_t* const p = state->p;
  for (std::size_t k = 10; k < n; ++k) p[k] = SubMod(old[k], old[k - 10]);
  for (std::size_t k = 0; k < 10; ++k) p[k] = SubMod(old[k], p[k + 21]);

  // The word each position's chain adds: p[(k - 20) mod 31] as it stands
  // when position k comes.
  std::uint16_t lagged[n];
  for (std::size_t k = 20; k < n; ++k) lagged[k] = old[k - 20];
  for (std::size_t k = 0; k < 20; ++k) lagged[k] = p[k + 11];

  std::uint16_t h = state->chain;
  std::uint16_t sum = state->sum;
  std::uint8_t carry = state->carry;
  for (std::size_t k = n; k-- > 0;) {
    // h rotated right by one within 16 bits (h promoted to int: h << 15 fits).
    const auto rotated = static_cast<std::uint16_t>((h >> 1) | (h << 15));
    h = static_cast<std::uint16_t>(lagged[k] + rotated);
    sum = static_cast<std::uint16_t>(sum + old[k]);
    if constexpr (kOut) {
      const std::uint16_t mix = static_cast<std::uint16_t>(h ^ sum);
      out[k] = static_cast<std::uint8_t>(carry + (mix & 0xFFu));
      carry = static_cast<std::uint8_t>(mix >> 8);
    }
  }
  // A step without output still leaves the carry of its last word.
  if constexpr (!kOut) carry = static_cast<std::uint8_t>((h ^ sum) >> 8);
  state->chain = h;
  state->sum = sum;
  state->carry = carry;
  SecureWipe(old, sizeof old);
  SecureWipe(lagged, sizeof lagged);
}

}  // namespace

void BlockGenSetup(BlockGenState* state, const std::uint8_t material[kBlockGenMaterial]) noexcept {
  for (std::size_t i = 0; i < kBlockGenWords; ++i) {
    std::uint16_t w = static_cast<std::uint16_t>(material[2 * i] | (material[2 * i + 1] << 8));
    if (w >= kBlockGenModulus) w = static_cast<std::uint16_t>(w - kBlockGenModulus);
    state->p[i] = w;
  }
  state->carry = 0;
  state->sum = 0;
  state->chain = 0;
  for (int i = 0; i < 5; ++i) Step<false>(state, nullptr);
}

void BlockGenStep(BlockGenState* state, std::uint8_t out[kBlockGenWords]) noexcept {
  Step<true>(state, out);
}

void RandomizePool(std::uint8_t* buffer, std::int16_t length) noexcept {
  if (length < 1) return;
  const unsigned extra = (buffer[62] ^ buffer[63]) & 15u;

  std::uint8_t draws[kMaxBatch];
  static_assert(kBlockGenMaterial <= kMaxBatch && kBlockGenWords <= kMaxBatch);

  RandomReseed();
  DrawBytes(draws, kBlockGenMaterial);
  XorBytes(buffer, draws, kBlockGenMaterial);

  BlockGenState state = {};
  std::uint8_t block[kBlockGenWords];
  BlockGenSetup(&state, buffer);
  for (unsigned i = 0; i < extra; ++i) Step<false>(&state, nullptr);
  RandomReseed();

  const std::size_t total = static_cast<std::size_t>(length);
  std::size_t pos = 0;
  while (pos < total) {
    BlockGenStep(&state, block);
    // The bytes of this block that are used, and one draw for each.
    const std::size_t n = total - pos < kBlockGenWords ? total - pos : kBlockGenWords;
    DrawBytes(draws, n);
    for (std::size_t i = 0; i < n; ++i)
      buffer[pos + i] = static_cast<std::uint8_t>(block[kBlockGenWords - 1 - i] ^ draws[i]);
    pos += n;
  }

  SecureWipe(&state, sizeof state);
  SecureWipe(block, sizeof block);
  SecureWipe(draws, sizeof draws);
}

}  // namespace cf
