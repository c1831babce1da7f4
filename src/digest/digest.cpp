#include "digest/digest.h"

#include <cstring>

#include "codec/byte_order.h"
#include "digest/sha0_block.h"

namespace cf {

namespace {

constexpr std::uint32_t kInitialState[5] = {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u,
                                            0xC3D2E1F0u};

constexpr std::uint32_t Rotl(std::uint32_t x, int n) noexcept {
  return (x << n) | (x >> (32 - n));
}

// One SHA-0 compression of ctx->block into ctx->state. The schedule is
// expanded in place over the 16 words: at round t >= 16, word t mod 16 (which
// holds W[t-16]) becomes W[t-3] ^ W[t-8] ^ W[t-14] ^ W[t-16], with no rotation
// (the rotation is what SHA-1 added). block is left holding W[64..79].
//
// Blocks gathered in the context are compressed here, in place, rather than
// by the block core: the message words and their schedule then live in the
// context alone, so a caller that wipes the context after a digest of secret
// bytes (the nonce digest) leaves no copy of them behind. Whole blocks taken
// from the caller's memory, which is where long inputs go, use the core.
void Compress(DigestContext* ctx) noexcept {
  std::uint32_t* w = ctx->block;
  std::uint32_t a = ctx->state[0];
  std::uint32_t b = ctx->state[1];
  std::uint32_t c = ctx->state[2];
  std::uint32_t d = ctx->state[3];
  std::uint32_t e = ctx->state[4];
  for (int t = 0; t < 80; ++t) {
    const int s = t & 15;
    if (t >= 16) {
      w[s] = w[(s + 13) & 15] ^ w[(s + 8) & 15] ^ w[(s + 2) & 15] ^ w[s];
    }
    std::uint32_t f;
    std::uint32_t k;
    if (t < 20) {
      f = (b & c) | (~b & d);
      k = 0x5A827999u;
    } else if (t < 40) {
      f = b ^ c ^ d;
      k = 0x6ED9EBA1u;
    } else if (t < 60) {
      f = (b & c) | (b & d) | (c & d);
      k = 0x8F1BBCDCu;
    } else {
      f = b ^ c ^ d;
      k = 0xCA62C1D6u;
    }
    const std::uint32_t temp = Rotl(a, 5) + f + e + w[s] + k;
    e = d;
    d = c;
    c = Rotl(b, 30);
    b = a;
    a = temp;
  }
  ctx->state[0] += a;
  ctx->state[1] += b;
  ctx->state[2] += c;
  ctx->state[3] += d;
  ctx->state[4] += e;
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
    Compress(ctx);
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
    Compress(ctx);
    for (unsigned j = 0; j < 16; ++j) ctx->block[j] = 0;
  }
  ctx->block[14] = ctx->byte_count >> 29;
  ctx->block[15] = ctx->byte_count << 3;
  Compress(ctx);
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
