#include "digest/digest.h"

#include <cstring>

#include "digest/sha0_block.h"

namespace cf {

namespace {

constexpr std::uint32_t kInitialState[5] = {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u,
                                            0xC3D2E1F0u};

// Compresses the block words of ctx into its state through the block core,
// which takes the block as bytes; the words are big-endian packed bytes.
void CompressBlockWords(DigestContext* ctx, Sha0BlockFn compress) noexcept {
  std::uint8_t bytes[kSha0BlockBytes];
  for (int j = 0; j < 16; ++j) {
    const std::uint32_t w = ctx->block[j];
    bytes[4 * j + 0] = static_cast<std::uint8_t>(w >> 24);
    bytes[4 * j + 1] = static_cast<std::uint8_t>(w >> 16);
    bytes[4 * j + 2] = static_cast<std::uint8_t>(w >> 8);
    bytes[4 * j + 3] = static_cast<std::uint8_t>(w);
  }
  compress(ctx->state, bytes, 1);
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
  const Sha0BlockFn compress = ActiveDigestCore().compress;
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
    CompressBlockWords(ctx, compress);
    index = 0;
    return true;
  };
  // Inside a block: bytes one at a time up to its end.
  if (index != 0 || to_fill != 4) {
    while (p != end) {
      if (absorb(*p++)) break;
    }
  }
  // At a block boundary: whole blocks straight from the input, in one call.
  if (index == 0 && to_fill == 4) {
    const auto whole = static_cast<std::size_t>(end - p) / kSha0BlockBytes;
    if (whole != 0) {
      compress(ctx->state, p, whole);
      p += whole * kSha0BlockBytes;
    }
  }
  // What is left is less than a block.
  while (p != end) absorb(*p++);
  ctx->word_index = static_cast<std::uint16_t>(index);
  ctx->bytes_to_fill = static_cast<std::int16_t>(to_fill);
}

void DigestFinal(DigestContext* ctx) noexcept {
  const Sha0BlockFn compress = ActiveDigestCore().compress;
  const unsigned index = ctx->word_index;
  // The 80 byte joins the partial word, then the word is shifted so that its
  // message bytes and the 80 sit at the top; whatever the word held before
  // its first byte arrived is shifted out.
  const unsigned shift = 8u * static_cast<unsigned>(ctx->bytes_to_fill - 1);
  ctx->block[index] = ((ctx->block[index] << 8) | 0x80u) << shift;
  for (unsigned j = index + 1; j < 16; ++j) ctx->block[j] = 0;
  // W14 and W15 are taken by the length, so a last word at 14 or 15 needs a
  // block of its own for the length.
  if (index > 13) {
    CompressBlockWords(ctx, compress);
    for (unsigned j = 0; j < 16; ++j) ctx->block[j] = 0;
  }
  ctx->block[14] = ctx->byte_count >> 29;
  ctx->block[15] = ctx->byte_count << 3;
  CompressBlockWords(ctx, compress);
  // Each word goes out least significant byte first; after the three shifts
  // it keeps only its former top byte, which is the post-final state the
  // seeded digest of the signature code starts from.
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
  std::memset(ctx, 0, sizeof *ctx);
  DigestInit(ctx);
  ctx->algorithm = kDigestAlgorithmTag;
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
  for (int j = 0; j < 5; ++j) {
    const std::uint32_t h = ctx->state[j];
    out[4 * j + 0] = static_cast<std::uint8_t>(h);
    out[4 * j + 1] = static_cast<std::uint8_t>(h >> 8);
    out[4 * j + 2] = static_cast<std::uint8_t>(h >> 16);
    out[4 * j + 3] = static_cast<std::uint8_t>(h >> 24);
  }
}

void DigestSetChaining(DigestContext* ctx, const std::uint8_t in[20]) noexcept {
  for (int j = 0; j < 5; ++j) {
    ctx->state[j] = static_cast<std::uint32_t>(in[4 * j + 0]) |
                    static_cast<std::uint32_t>(in[4 * j + 1]) << 8 |
                    static_cast<std::uint32_t>(in[4 * j + 2]) << 16 |
                    static_cast<std::uint32_t>(in[4 * j + 3]) << 24;
  }
}

}  // namespace cf
