#include "digest/digest.h"

#include <cstring>

#include "codec/byte_order.h"
#include "digest/sha0_block.h"

namespace cf {

namespace {

constexpr std::uint32_t kInitialState[5] = {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u,
                                            0xC3D2E1F0u};

// More than the block cores and CompressBlockWords take on the stack in
// optimised builds, which is a few hundred bytes at most. (Unoptimised
// builds, which are for tests only, keep every temporary in a slot of its
// own and take more: the SHA extensions core some 5 KiB.)
constexpr std::size_t kCoreFrameBytes = 1024;

// The block gathered in the context, compressed by the block core straight
// from the context: its words are turned into the block's bytes in place, in
// block, so the message never leaves the context. block holds those bytes
// afterwards, which no caller reads back (digest.h). Kept apart from the call
// below so that CompressInContext can overwrite this frame and the core's.
__attribute__((noinline)) void CompressBlockWords(DigestContext* ctx, Sha0BlockFn core) noexcept {
  auto* const bytes = reinterpret_cast<std::uint8_t*>(ctx->block);
  for (int j = 0; j < 16; ++j) {
    const std::uint32_t w = ctx->block[j];
    bytes[4 * j] = static_cast<std::uint8_t>(w >> 24);
    bytes[4 * j + 1] = static_cast<std::uint8_t>(w >> 16);
    bytes[4 * j + 2] = static_cast<std::uint8_t>(w >> 8);
    bytes[4 * j + 3] = static_cast<std::uint8_t>(w);
  }
  core(ctx->state, bytes, 1);
}

// Overwrites kCoreFrameBytes of stack below its caller: the frames of
// CompressBlockWords and of the core, whose registers spill message words and
// schedule there (the portable core keeps its 16-word schedule on the stack).
__attribute__((noinline)) void WipeCoreFrame() noexcept {
  unsigned char area[kCoreFrameBytes];
  SecureWipe(area, sizeof area);
}

// One compression of the block gathered in the context. A caller that wipes
// the context after a digest of secret bytes (the nonce digest) thus leaves no
// copy of them behind: not in the context, and not on the stack.
void CompressInContext(DigestContext* ctx, Sha0BlockFn core) noexcept {
  CompressBlockWords(ctx, core);
  WipeCoreFrame();
}

inline std::uint32_t LoadBigEndian(const std::uint8_t* p) noexcept {
  return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
         static_cast<std::uint32_t>(p[2]) << 8 | static_cast<std::uint32_t>(p[3]);
}

}  // namespace

void DigestInit(DigestContext* ctx) noexcept {
  ctx->byte_count = 0;
  ctx->word_index = 0;
  ctx->bytes_to_fill = 4;
  for (int j = 0; j < 5; ++j) ctx->state[j] = kInitialState[j];
}

void DigestUpdate(DigestContext* ctx, const void* data, std::int16_t length) noexcept {
  // Adding the length as a signed value: sign extension, then modulo 2^32.
  ctx->byte_count += static_cast<std::uint32_t>(static_cast<std::int32_t>(length));
  if (length <= 0) return;
  const Sha0BlockFn compress = ActiveDigestCore();
  const auto* p = static_cast<const std::uint8_t*>(data);
  const auto* const end = p + length;
  // Work on local copies of the position; the context is written back at the end.
  unsigned index = ctx->word_index;
  int to_fill = ctx->bytes_to_fill;
  // Shifts the next byte into the word being filled; true once that
  // completes a block (which is then compressed).
  const auto absorb = [&](std::uint8_t byte) noexcept {
    ctx->block[index] = (ctx->block[index] << 8) | byte;
    if (--to_fill != 0) return false;
    to_fill = 4;
    if (++index != 16) return false;
    CompressInContext(ctx, compress);
    index = 0;
    return true;
  };
  // Up to the end of a block: single bytes to the next word boundary, then
  // whole words, which is what shifting their four bytes in one at a time
  // leaves in the word.
  const auto absorb_to_block_end = [&]() noexcept {
    while (to_fill != 4 && p != end) {
      if (absorb(*p++)) return;
    }
    while (end - p >= 4) {
      ctx->block[index] = LoadBigEndian(p);
      p += 4;
      if (++index == 16) {
        CompressInContext(ctx, compress);
        index = 0;
        return;
      }
    }
    while (p != end) {
      if (absorb(*p++)) return;
    }
  };
  // Inside a block: up to its end.
  if (index != 0 || to_fill != 4) absorb_to_block_end();
  // At a block boundary: whole blocks straight from the input, in one call.
  if (index == 0 && to_fill == 4) {
    const auto whole = static_cast<std::size_t>(end - p) / kSha0BlockBytes;
    if (whole != 0) {
      compress(ctx->state, p, whole);
      p += whole * kSha0BlockBytes;
    }
  }
  // What is left is less than a block.
  if (p != end) absorb_to_block_end();
  ctx->word_index = static_cast<std::uint16_t>(index);
  ctx->bytes_to_fill = static_cast<std::int16_t>(to_fill);
}

void DigestFinal(DigestContext* ctx) noexcept {
  const unsigned index = ctx->word_index;
  // The 80 byte joins the partial word, then the word is shifted so that its
  // message bytes and the 80 sit at the top; whatever the word held before
  // its first byte arrived is shifted out.
  const unsigned shift = 8u * static_cast<unsigned>(ctx->bytes_to_fill - 1);
  ctx->block[index] = ((ctx->block[index] << 8) | 0x80u) << shift;
  for (unsigned j = index + 1; j < 16; ++j) ctx->block[j] = 0;
  // W14 and W15 are taken by the length, so a last word at 14 or 15 needs a
  // block of its own for the length.
  const Sha0BlockFn compress = ActiveDigestCore();
  if (index > 13) {
    CompressInContext(ctx, compress);
    for (unsigned j = 0; j < 16; ++j) ctx->block[j] = 0;
  }
  ctx->block[14] = ctx->byte_count >> 29;
  ctx->block[15] = ctx->byte_count << 3;
  CompressInContext(ctx, compress);
  // Each word goes out least significant byte first and keeps only its
  // former top byte: the post-final state (digest.h).
  std::uint8_t* out = ctx->digest;
  for (int j = 0; j < 5; ++j) {
    std::uint32_t h = ctx->state[j];
    for (int k = 0; k < 3; ++k) {
      *out++ = static_cast<std::uint8_t>(h);
      h >>= 8;
    }
    *out++ = static_cast<std::uint8_t>(h);
    ctx->state[j] = h;
  }
}

Status DigestBuffer(DigestContext* ctx, const void* data, std::int32_t length) noexcept {
  if (ctx == nullptr || data == nullptr || length < 0) return kErrArgument;
  DigestStart(ctx);
  const auto* p = static_cast<const std::uint8_t*>(data);
  while (length != 0) {
    const std::int32_t piece = length < kDigestMaxPiece ? length : kDigestMaxPiece;
    DigestUpdate(ctx, p, static_cast<std::int16_t>(piece));
    p += piece;
    length -= piece;
  }
  DigestFinal(ctx);
  ctx->flags |= kDigestFinishedFlag;
  return kOk;
}

void DigestGetChaining(const DigestContext* ctx, std::uint8_t out[20]) noexcept {
  for (int j = 0; j < 5; ++j) Store32Le(ctx->state[j], out + 4 * j);
}

void DigestSetChaining(DigestContext* ctx, const std::uint8_t in[20]) noexcept {
  for (int j = 0; j < 5; ++j) ctx->state[j] = Load32Le(in + 4 * j);
}

void DigestStart(DigestContext* ctx) noexcept {
  std::memset(ctx, 0, sizeof *ctx);
  DigestInit(ctx);
  ctx->algorithm = kDigestAlgorithmTag;
}

void DigestSeeded(DigestContext* ctx, const std::uint8_t seed[20], const void* data,
                  std::int16_t length) noexcept {
  std::memset(ctx, 0, sizeof *ctx);
  DigestInit(ctx);
  DigestSetChaining(ctx, seed);
  DigestUpdate(ctx, data, length);
  DigestFinal(ctx);
}

}  // namespace cf
