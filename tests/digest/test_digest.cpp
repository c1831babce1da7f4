#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "digest/digest.h"
#include "digest/sha0_block.h"
#include "digest/sha0_reference.h"
#include "support/bytes.h"
#include "support/hex.h"
#include "support/stack_probe.h"
#include "support/variants.h"
#include "support/vectors.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using Words = cftest::Sha0Words;
using cftest::RefSha0;

constexpr Words kStandardIv = cftest::kSha0StandardIv;

// The 20 digest bytes: each word least significant byte first.
Bytes WordsLe(const Words& h) {
  Bytes out;
  for (std::uint32_t w : h) {
    for (int k = 0; k < 4; ++k) out.push_back(static_cast<std::uint8_t>(w >> (8 * k)));
  }
  return out;
}

// The chaining value DigestFinal leaves behind: each word's top byte, then zeros.
Bytes PostFinalChaining(const Words& h) {
  Bytes out;
  for (std::uint32_t w : h) out.insert(out.end(), {static_cast<std::uint8_t>(w >> 24), 0, 0, 0});
  return out;
}

using cftest::Pattern;
Bytes Str(const std::string& s) {
  return cftest::TextBytes(s);
}

Bytes Digest20(const cf::DigestContext& ctx) {
  return Bytes(ctx.digest, ctx.digest + 20);
}

Bytes Chaining(const cf::DigestContext& ctx) {
  Bytes out(20);
  cf::DigestGetChaining(&ctx, out.data());
  return out;
}

// A context full of junk, so that nothing relies on fields being zero.
cf::DigestContext JunkContext() {
  cf::DigestContext ctx;
  std::memset(&ctx, 0xA5, sizeof ctx);
  return ctx;
}

// Absorbs msg with DigestInit/DigestUpdate/DigestFinal in pieces of the given sizes
// (cycled), starting from a junk-filled context.
cf::DigestContext DigestInPieces(const Bytes& msg, const std::vector<std::size_t>& pieces) {
  cf::DigestContext ctx = JunkContext();
  cf::DigestInit(&ctx);
  std::size_t off = 0, i = 0;
  while (off < msg.size()) {
    const std::size_t n = std::min(pieces[i++ % pieces.size()], msg.size() - off);
    cf::DigestUpdate(&ctx, msg.data() + off, static_cast<std::int16_t>(n));
    off += n;
  }
  cf::DigestFinal(&ctx);
  return ctx;
}

// Published FIPS 180 SHA-0 values; the reference implementation must agree
// with them before it is trusted as the oracle for other lengths.
struct PublishedVector {
  const char* name;
  Bytes message;
  Words words;
};

// The 448-bit FIPS message "abcdbcdecdefdefg...mnopnopq": the 14 runs of four
// consecutive letters starting at a, b, ..., n. Built rather than typed, so
// that it cannot lose or gain a letter.
Bytes FipsTwoBlockMessage() {
  Bytes m;
  for (char first = 'a'; first <= 'n'; ++first) {
    for (char c = first; c < first + 4; ++c) m.push_back(static_cast<std::uint8_t>(c));
  }
  return m;
}

std::vector<PublishedVector> PublishedVectors() {
  return {
      {"abc", Str("abc"), {0x0164B8A9u, 0x14CD2A5Eu, 0x74C4F7FFu, 0x082C4D97u, 0xF1EDF880u}},
      {"56 bytes, two blocks",
       FipsTwoBlockMessage(),
       {0xD2516EE1u, 0xACFA5BAFu, 0x33DFC1C4u, 0x71E43844u, 0x9EF134C8u}},
      {"one million a",
       Bytes(1000000, 'a'),
       {0x3232AFFAu, 0x48628A26u, 0x653B5AAAu, 0x44541FD9u, 0x0D690603u}},
  };
}

// Under every core, as are the vector file's.
TEST(DigestBuffer, PublishedVectors) {
  const auto vectors = PublishedVectors();
  for (const auto& v : vectors) EXPECT_EQ(RefSha0(v.message), v.words) << v.name;
  cftest::ForEachVariant(cf::DigestCores(), [&](std::size_t) {
    for (const auto& v : vectors) {
      SCOPED_TRACE(v.name);
      cf::DigestContext ctx = JunkContext();
      ASSERT_EQ(
          cf::DigestBuffer(&ctx, v.message.data(), static_cast<std::int32_t>(v.message.size())),
          cf::kOk);
      EXPECT_EQ(cftest::ToHex(Digest20(ctx)), cftest::ToHex(WordsLe(v.words)));
      EXPECT_EQ(cftest::ToHex(Chaining(ctx)), cftest::ToHex(PostFinalChaining(v.words)));
    }
  });
}

// The shared vector file: the digest slot as the exports render it.
TEST(DigestBuffer, VectorFile) {
  for (const auto& v : cftest::LoadVectors("sha0.txt")) {
    SCOPED_TRACE(v.where());
    Bytes msg;
    const Bytes part = v.Bytes("message");
    for (long long i = 0, n = v.Has("repeat") ? v.Int("repeat") : 1; i < n; ++i)
      msg.insert(msg.end(), part.begin(), part.end());
    EXPECT_EQ(cftest::ToHex(WordsLe(RefSha0(msg))) + std::string(24, '0'), v.Text("digest"));
    cftest::ForEachVariant(cf::DigestCores(), [&](std::size_t) {
      cf::DigestContext ctx = JunkContext();
      // An empty message still needs a non-null pointer.
      ASSERT_EQ(cf::DigestBuffer(&ctx, msg.empty() ? "" : static_cast<const void*>(msg.data()),
                                 static_cast<std::int32_t>(msg.size())),
                cf::kOk);
      EXPECT_EQ(cftest::ToHex(ctx.digest, 32), v.Text("digest"));
    });
  }
}

// The whole record after DigestBuffer over "abc", as the hex export renders
// it and the signature code reads it: slot tail, tag, flag, reserved.
TEST(DigestBuffer, AbcLeavesTheWholeContextDefined) {
  cf::DigestContext ctx = JunkContext();
  ASSERT_EQ(cf::DigestBuffer(&ctx, "abc", 3), cf::kOk);
  EXPECT_EQ(cftest::ToHex(ctx.digest, 32),
            cftest::VectorText("sha0.txt", "message", "abc", "digest"));
  EXPECT_EQ(cftest::ToHex(Chaining(ctx)), "01000000140000007400000008000000F1000000");
  EXPECT_EQ(ctx.byte_count, 3u);
  EXPECT_EQ(ctx.algorithm, cf::kDigestAlgorithmTag);
  EXPECT_EQ(ctx.flags, cf::kDigestFinishedFlag);
  EXPECT_EQ(cftest::ToHex(ctx.reserved, sizeof ctx.reserved), std::string(152, '0'));
}

// Every length from 0 to 130 bytes against the reference, through DigestBuffer
// and through the incremental calls on a junk context. The interesting ones:
// 55 (last length with one padding block), 56..63 (padding spills into a
// second block: DigestFinal's word_index > 13 path), 64 and 65 (a block
// compressed by DigestUpdate itself), and the same again one block later.
TEST(DigestBuffer, EveryShortLengthMatchesReference) {
  const Bytes all = Pattern(130, 1);
  for (std::size_t n = 0; n <= all.size(); ++n) {
    SCOPED_TRACE(n);
    const Bytes msg(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(n));
    const Words want = RefSha0(msg);
    cf::DigestContext ctx = JunkContext();
    ASSERT_EQ(cf::DigestBuffer(&ctx, all.data(), static_cast<std::int32_t>(n)), cf::kOk);
    ASSERT_EQ(Digest20(ctx), WordsLe(want));
    ASSERT_EQ(Chaining(ctx), PostFinalChaining(want));

    cf::DigestContext inc = DigestInPieces(msg, {n == 0 ? 1 : n});
    ASSERT_EQ(Digest20(inc), WordsLe(want));
    // DigestFinal writes bytes 0..19 of the slot only; DigestInit keeps the other fields.
    EXPECT_EQ(cftest::ToHex(inc.digest + 20, 12), "A5A5A5A5A5A5A5A5A5A5A5A5");
    EXPECT_EQ(inc.algorithm, 0xA5A5A5A5u);
    EXPECT_EQ(inc.flags, 0xA5A5A5A5u);
    EXPECT_EQ(inc.byte_count, n);
  }
}

// Any split gives the one-shot digest: single bytes, odd sizes that leave
// words and blocks half filled, empty updates in between, the largest
// allowed update (32767) and DigestBuffer's own piece size.
TEST(DigestUpdate, AnySplitGivesTheOneShotDigest) {
  const Bytes msg = Pattern(3 * cf::kDigestMaxPiece + 1001, 2);
  const Words want = RefSha0(msg);
  cf::DigestContext one = JunkContext();
  ASSERT_EQ(cf::DigestBuffer(&one, msg.data(), static_cast<std::int32_t>(msg.size())), cf::kOk);
  ASSERT_EQ(Digest20(one), WordsLe(want));

  const std::vector<std::vector<std::size_t>> splits = {
      {1},     {3, 5, 7, 0, 1}, {63, 65},        {64},       {2, 0, 61, 130},
      {32767}, {0x7000},        {0x7000 - 1, 2}, {4097, 13},
  };
  for (const auto& split : splits) {
    SCOPED_TRACE(split[0]);
    EXPECT_EQ(Digest20(DigestInPieces(msg, split)), Digest20(one));
  }
}

// DigestBuffer cuts at 0x7000: lengths around one and several pieces.
TEST(DigestBuffer, LengthsAroundThePieceSize) {
  const Bytes all = Pattern(2 * cf::kDigestMaxPiece + 2, 3);
  for (std::int32_t n : {cf::kDigestMaxPiece - 1, cf::kDigestMaxPiece, cf::kDigestMaxPiece + 1,
                         2 * cf::kDigestMaxPiece, 2 * cf::kDigestMaxPiece + 2}) {
    SCOPED_TRACE(n);
    const Bytes msg(all.begin(), all.begin() + n);
    cf::DigestContext ctx;
    ASSERT_EQ(cf::DigestBuffer(&ctx, msg.data(), n), cf::kOk);
    EXPECT_EQ(Digest20(ctx), WordsLe(RefSha0(msg)));
    EXPECT_EQ(ctx.byte_count, static_cast<std::uint32_t>(n));
  }
}

TEST(DigestBuffer, BadArgumentsTouchNothing) {
  const std::uint8_t data[4] = {1, 2, 3, 4};
  struct Case {
    const char* what;
    bool null_ctx;
    const void* data;
    std::int32_t length;
  };
  const Case cases[] = {
      {"negative length", false, data, -1}, {"most negative length", false, data, INT32_MIN},
      {"null data", false, nullptr, 4},     {"null data, length 0", false, nullptr, 0},
      {"null context", true, data, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    cf::DigestContext ctx = JunkContext();
    EXPECT_EQ(cf::DigestBuffer(c.null_ctx ? nullptr : &ctx, c.data, c.length), cf::kErrArgument);
    const cf::DigestContext junk = JunkContext();
    EXPECT_EQ(std::memcmp(&ctx, &junk, sizeof ctx), 0);
  }
}

// The chaining value is the state image, least significant byte first, on any host.
TEST(DigestChaining, ByteOrderOfTheImage) {
  cf::DigestContext ctx = JunkContext();
  cf::DigestInit(&ctx);
  EXPECT_EQ(cftest::ToHex(Chaining(ctx)), "0123456789ABCDEFFEDCBA9876543210F0E1D2C3");
  const Bytes seed = cftest::FromHex("00010203 04050607 08090A0B 0C0D0E0F 10111213");
  cf::DigestSetChaining(&ctx, seed.data());
  EXPECT_EQ(ctx.state[0], 0x03020100u);
  EXPECT_EQ(ctx.state[4], 0x13121110u);
  EXPECT_EQ(Chaining(ctx), seed);
}

// A seeded digest step by step (DigestInit, chaining value overwritten,
// update, final) and through DigestSeeded: fewer than 64 bytes compress
// nothing before the final step; the result is SHA-0 from the seed words,
// whatever the context held before.
TEST(DigestChaining, SeededDigestMatchesReference) {
  const Bytes seed = cftest::FromHex("01000000 14000000 74000000 08000000 F1000000");
  const Words seed_words = {0x01u, 0x14u, 0x74u, 0x08u, 0xF1u};
  for (std::size_t n : {0u, 63u, 64u, 212u}) {
    SCOPED_TRACE(n);
    const Bytes msg = Pattern(n, 4);
    cf::DigestContext ctx = JunkContext();
    cf::DigestInit(&ctx);
    cf::DigestSetChaining(&ctx, seed.data());
    cf::DigestUpdate(&ctx, msg.data(), static_cast<std::int16_t>(n));
    if (n < 64) {
      EXPECT_EQ(Chaining(ctx), seed);
    } else {
      EXPECT_NE(Chaining(ctx), seed);
    }
    cf::DigestFinal(&ctx);
    EXPECT_EQ(Digest20(ctx), WordsLe(RefSha0(msg, seed_words)));
    cf::DigestContext seeded = JunkContext();
    cf::DigestSeeded(&seeded, seed.data(), msg.data(), static_cast<std::int16_t>(n));
    EXPECT_EQ(Digest20(seeded), WordsLe(RefSha0(msg, seed_words)));
    EXPECT_EQ(seeded.algorithm, 0u) << "the context is zero-filled first";
    EXPECT_EQ(seeded.reserved[75], 0u);
  }
}

// The length words come from byte_count alone, high word = byte_count >> 29.
// byte_count is forged to put bits into W14, which no affordable message can.
TEST(DigestFinal, LengthWordsComeFromByteCount) {
  const Bytes msg = Str("abc");
  cf::DigestContext ctx = JunkContext();
  cf::DigestInit(&ctx);
  cf::DigestUpdate(&ctx, msg.data(), 3);
  ctx.byte_count = 0xE0000003u;
  cf::DigestFinal(&ctx);
  EXPECT_EQ(Digest20(ctx), WordsLe(RefSha0(msg, kStandardIv, std::uint64_t{0xE0000003u} * 8)));
}

// A bytewise copy taken mid-message carries on exactly like the original:
// the context holds no pointers into itself and no hidden state.
TEST(DigestContext, BytewiseCopyContinues) {
  const Bytes msg = Pattern(300, 5);
  cf::DigestContext ctx = JunkContext();
  cf::DigestInit(&ctx);
  cf::DigestUpdate(&ctx, msg.data(), 101);
  std::uint8_t saved[sizeof(cf::DigestContext)];
  std::memcpy(saved, &ctx, sizeof ctx);
  cf::DigestUpdate(&ctx, msg.data() + 101, 199);
  cf::DigestFinal(&ctx);

  cf::DigestContext copy = JunkContext();
  std::memcpy(&copy, saved, sizeof copy);
  cf::DigestUpdate(&copy, msg.data() + 101, 199);
  cf::DigestFinal(&copy);
  EXPECT_EQ(std::memcmp(&ctx, &copy, sizeof ctx), 0);
  EXPECT_EQ(Digest20(copy), WordsLe(RefSha0(msg)));
}

// A short secret message (the nonce digest's counter) is compressed from the
// context by the block core; once the caller has wiped the context, neither
// its bytes nor its big-endian message words are left on the stack below the
// caller, whichever core ran. (A chance match of 4 bytes is about 1 in 10^4
// per pattern, and the inputs are fixed.)
TEST(DigestSeeded, SecretMessageLeavesNothingOnTheStack) {
  using Probe = cftest::StackProbe<8192>;
#ifndef __OPTIMIZE__
  // The wipe after a block core is sized for optimised code: unoptimised,
  // the cores keep every temporary in a stack slot of its own (the SHA
  // extensions core some 5 KiB), which reaches past it.
  GTEST_SKIP() << "unoptimised build: the cores' frames are larger than the wipe";
#endif
  std::uint8_t seed[20];
  std::uint8_t secret[18];
  for (std::size_t i = 0; i < sizeof seed; ++i) seed[i] = static_cast<std::uint8_t>(29 * i + 1);
  for (std::size_t i = 0; i < sizeof secret; ++i)
    secret[i] = static_cast<std::uint8_t>(73 * i + 11);
  // The words as the host stores them: each group of four reversed.
  std::uint8_t words[16];
  for (std::size_t i = 0; i < sizeof words; ++i) words[i] = secret[(i & ~3u) + 3 - (i & 3u)];
  cf::DigestContext ctx;
  Probe::Clear();
  cf::DigestSeeded(&ctx, seed, secret, static_cast<std::int16_t>(sizeof secret));
  cf::SecureWipe(&ctx, sizeof ctx);
  Probe::Snapshot();
  EXPECT_LT(Probe::LongestRun(secret, sizeof secret), 4u);
  EXPECT_LT(Probe::LongestRun(words, sizeof words), 4u);
}

}  // namespace
