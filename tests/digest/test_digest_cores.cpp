// The SHA-0 block cores against each other and against the reference
// (sha0_reference.h), and the context logic over them: every core this
// processor can run, from random states over random block counts at every
// alignment, and DigestUpdate over lengths and splits that take the byte path,
// the block path and both in one call, each under every core. The same
// program runs natively and under Wine.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "digest/digest.h"
#include "digest/sha0_block.h"
#include "digest/sha0_reference.h"
#include "platform/cpu.h"
#include "support/bytes.h"
#include "support/variants.h"

namespace {

using cftest::Bytes;
using cftest::Sha0Words;

Sha0Words RunCore(cf::Sha0BlockFn core, const Sha0Words& start, const std::uint8_t* blocks,
                  std::size_t count) {
  std::uint32_t state[5];
  std::copy(start.begin(), start.end(), state);
  core(state, blocks, count);
  Sha0Words out;
  std::copy(state, state + 5, out.begin());
  return out;
}

// The 20 digest bytes of the words: each least significant byte first.
Bytes DigestBytes(const Sha0Words& h) {
  Bytes out;
  for (std::uint32_t w : h) {
    for (int k = 0; k < 4; ++k) out.push_back(static_cast<std::uint8_t>(w >> (8 * k)));
  }
  return out;
}

Sha0Words RunReference(Sha0Words h, const std::uint8_t* blocks, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) cftest::RefSha0Block(h, blocks + 64 * i);
  return h;
}

TEST(DigestCores, PortableComesFirst) {
  EXPECT_STREQ(cf::DigestCores().variants[0].name, "portable");
  EXPECT_EQ(cf::DigestCoreAt(0), &cf::Sha0BlocksPortable);
}

// Random chaining words, random block counts (0, 1, a few, the most one
// update can carry), the blocks at every offset from an aligned address.
// All-zero and all-one blocks and states catch a lost carry or a dropped
// xor term that random data can hide.
TEST(DigestCores, EveryCoreMatchesPortableAndReference) {
  std::mt19937 rng(20261231);
  const Bytes random = cftest::Pattern(64 * 512 + 64, 11);
  const Bytes zeros(64 * 4 + 64, 0x00);
  const Bytes ones(64 * 4 + 64, 0xFF);
  struct Source {
    const char* what;
    const Bytes* bytes;
  };
  const Source sources[] = {{"random", &random}, {"zeros", &zeros}, {"ones", &ones}};
  cftest::ForEachVariant(cf::DigestCores(), [&](std::size_t) {
    const cf::Sha0BlockFn core = cf::ActiveDigestCore();
    for (const Source& src : sources) {
      SCOPED_TRACE(src.what);
      const std::size_t max_blocks = src.bytes->size() / 64 - 1;
      for (int trial = 0; trial < 60; ++trial) {
        Sha0Words start;
        for (auto& w : start) w = static_cast<std::uint32_t>(rng());
        if (trial == 0) start = cftest::kSha0StandardIv;
        if (trial == 1) start = {0, 0, 0, 0, 0};
        if (trial == 2) start = {~0u, ~0u, ~0u, ~0u, ~0u};
        std::size_t count = rng() % 9;
        if (trial % 10 == 3) count = max_blocks;
        if (trial % 10 == 4) count = 0;
        count = std::min(count, max_blocks);
        const std::size_t offset = static_cast<std::size_t>(trial) % 64;
        const std::uint8_t* blocks = src.bytes->data() + offset;
        SCOPED_TRACE("trial " + std::to_string(trial) + ", " + std::to_string(count) +
                     " blocks at offset " + std::to_string(offset));
        const Sha0Words want = RunReference(start, blocks, count);
        ASSERT_EQ(RunCore(cf::Sha0BlocksPortable, start, blocks, count), want) << "portable";
        ASSERT_EQ(RunCore(core, start, blocks, count), want);
      }
    }
  });
}

// One call over n blocks is n calls over one: nothing carries over between
// calls but the state.
TEST(DigestCores, ManyBlocksInOneCallEqualOneAtATime) {
  const Bytes data = cftest::Pattern(64 * 37 + 5, 12);
  cftest::ForEachVariant(cf::DigestCores(), [&](std::size_t) {
    const cf::Sha0BlockFn core = cf::ActiveDigestCore();
    const Sha0Words whole = RunCore(core, cftest::kSha0StandardIv, data.data() + 5, 37);
    Sha0Words step = cftest::kSha0StandardIv;
    for (std::size_t i = 0; i < 37; ++i) step = RunCore(core, step, data.data() + 5 + 64 * i, 1);
    EXPECT_EQ(whole, step);
    EXPECT_EQ(whole, RunReference(cftest::kSha0StandardIv, data.data() + 5, 37));
  });
}

// The fields DigestUpdate promises after each call (digest.h): byte_count,
// state, position and the complete words of the block being filled.
void ExpectSameDefinedState(const cf::DigestContext& got, const cf::DigestContext& want) {
  ASSERT_EQ(got.byte_count, want.byte_count);
  ASSERT_EQ(std::memcmp(got.state, want.state, sizeof got.state), 0);
  ASSERT_EQ(got.word_index, want.word_index);
  ASSERT_EQ(got.bytes_to_fill, want.bytes_to_fill);
  ASSERT_EQ(std::memcmp(got.block, want.block, 4u * got.word_index), 0);
  const unsigned filled = 8u * static_cast<unsigned>(4 - got.bytes_to_fill);
  const std::uint32_t mask = filled == 0 ? 0 : ~0u >> (32 - filled);
  ASSERT_EQ(got.block[got.word_index] & mask, want.block[want.word_index] & mask);
}

// Message lengths around the padding edges (55, 56, 64) and the piece size
// (0x7000), each absorbed from an unaligned address in pieces that start
// inside a block and run on into whole blocks, and compared after every piece
// with the same bytes absorbed one at a time (which never takes the block
// path), then finished against the reference.
// The context logic below runs with each core in use in turn.
class DigestOverEachCore : public cftest::VariantTest<cf::DigestCores> {};

TEST_P(DigestOverEachCore, SplitsAndAlignmentsMatchBytewiseAbsorption) {
  const std::size_t p = static_cast<std::size_t>(cf::kDigestMaxPiece);
  const std::size_t lengths[] = {
      0,   1,     55, 56,    57,     63,     64,     65,    119,        120,   128,
      129, p - 1, p,  p + 1, p + 55, p + 56, p + 64, 2 * p, 2 * p + 63, 32767, 32767 + 64 + 9};
  const std::vector<std::vector<std::size_t>> splits = {
      {32767}, {1, 32767}, {3, 64, 5}, {55, 1, 8, 192}, {63, 129}, {64, 0, 0x7000}, {7, 4096, 61},
  };
  const Bytes all =
      cftest::Pattern(*std::max_element(std::begin(lengths), std::end(lengths)) + 16, 13);
  for (std::size_t n : lengths) {
    for (std::size_t offset : {0u, 1u, 3u, 13u}) {
      const Bytes msg(all.begin() + static_cast<std::ptrdiff_t>(offset),
                      all.begin() + static_cast<std::ptrdiff_t>(offset + n));
      const Sha0Words want = cftest::RefSha0(msg);
      for (const auto& split : splits) {
        SCOPED_TRACE(std::to_string(n) + " bytes at offset " + std::to_string(offset) +
                     ", first piece " + std::to_string(split[0]));
        cf::DigestContext ctx;
        cf::DigestContext bytewise;
        std::memset(&ctx, 0x5A, sizeof ctx);
        std::memset(&bytewise, 0xC3, sizeof bytewise);
        cf::DigestInit(&ctx);
        cf::DigestInit(&bytewise);
        std::size_t at = 0;
        for (std::size_t i = 0; at < n; ++i) {
          const std::size_t piece = std::min(split[i % split.size()], n - at);
          cf::DigestUpdate(&ctx, all.data() + offset + at, static_cast<std::int16_t>(piece));
          for (std::size_t j = 0; j < piece; ++j) {
            cf::DigestUpdate(&bytewise, all.data() + offset + at + j, 1);
          }
          at += piece;
          ExpectSameDefinedState(ctx, bytewise);
        }
        cf::DigestFinal(&ctx);
        ASSERT_EQ(Bytes(ctx.digest, ctx.digest + 20), DigestBytes(want));
      }
    }
  }
}

// DigestBuffer over an unaligned buffer: the pieces go to the core straight
// from the caller's memory.
TEST_P(DigestOverEachCore, UnalignedInputMatchesReference) {
  const Bytes all = cftest::Pattern(3 * cf::kDigestMaxPiece + 100, 14);
  for (std::size_t offset = 0; offset < 8; ++offset) {
    for (std::size_t n : {std::size_t{64}, std::size_t{1000}, all.size() - 8}) {
      SCOPED_TRACE(std::to_string(n) + " bytes at offset " + std::to_string(offset));
      const Bytes msg(all.begin() + static_cast<std::ptrdiff_t>(offset),
                      all.begin() + static_cast<std::ptrdiff_t>(offset + n));
      cf::DigestContext ctx;
      ASSERT_EQ(cf::DigestBuffer(&ctx, all.data() + offset, static_cast<std::int32_t>(n)), cf::kOk);
      ASSERT_EQ(Bytes(ctx.digest, ctx.digest + 20), DigestBytes(cftest::RefSha0(msg)));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Available, DigestOverEachCore,
                         ::testing::ValuesIn(cftest::AvailableVariants(cf::DigestCores())),
                         DigestOverEachCore::Name);

}  // namespace
