// The SHA-0 digest context.
//
// SHA-0 is the Secure Hash Algorithm as first published in FIPS 180 (1993):
// SHA-1 without the one-bit rotation in the message schedule. Message bytes
// are packed big-endian into 32-bit words and padded with 80, zeros and the
// 64-bit big-endian bit length, as the standard says. What is particular to
// this module:
//   - the 20 digest bytes are the chaining words H0..H4, each stored least
//     significant byte first (SHA-0("abc") starts A9 B8 64 01);
//   - the post-final state: DigestFinal leaves each chaining word holding only
//     its former top byte, so the chaining value then reads
//     d3 0 0 0 d7 0 0 0 d11 0 0 0 d15 0 0 0 d19 0 0 0 for digest bytes dK.
//     The challenge digest of the signatures is seeded with exactly that
//     value, which makes this state part of the signature format;
//   - lengths passed to DigestUpdate are 16-bit; DigestBuffer cuts larger
//     buffers into pieces of kDigestMaxPiece bytes.
//
// Every block goes through the block core of sha0_block.h (picked once per
// process for the processor: the portable core or the x86 SHA extensions).
// Whole blocks met at a block boundary go straight from the input to the
// core, many per call; DigestBuffer's pieces are whole blocks, so long inputs
// take that path throughout. Bytes that fall inside a block are gathered into
// the block words (whole words at a time where they can be), and a block
// gathered there is compressed from the context itself, after which the
// stack the core ran on is overwritten. A message of fewer than 64 bytes
// after DigestInit (the nonce digest's secret counter) is thus only ever held
// in the context, which its caller wipes.
//
// Nothing here allocates, keeps state outside the context or takes a lock; a
// context belongs to one thread at a time. Apart from the blocks gathered in
// the context, the digest handles public data (signed content, texts), so no
// attempt is made to wipe the stack after whole blocks taken from the input;
// the running time depends only on the lengths absorbed.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core.h"

namespace cf {

// Tag stored in `algorithm` by DigestBuffer.
inline constexpr std::uint32_t kDigestAlgorithmTag = 4;
// Bit of `flags` that DigestBuffer sets once the digest is final.
inline constexpr std::uint32_t kDigestFinishedFlag = 0x200;
// Largest piece DigestBuffer hands to DigestUpdate at a time.
inline constexpr std::int32_t kDigestMaxPiece = 0x7000;

// Working record of one digest, 208 bytes, held by value and copied bytewise
// (it holds no pointers, so a copy taken at any point continues correctly).
struct DigestContext {
  std::uint8_t digest[32];   // bytes 0..19: the result; 20..31 never written by DigestFinal
  std::uint32_t byte_count;  // message bytes absorbed so far, modulo 2^32
  std::uint32_t algorithm;   // kDigestAlgorithmTag after DigestBuffer
  std::uint32_t flags;       // kDigestFinishedFlag set by DigestBuffer after the final step
  std::uint32_t state[5];    // chaining words H0..H4
  std::uint32_t block[16];   // message words W0..W15 of the block being filled
  // Invariant between calls: 1 <= bytes_to_fill <= 4, 0 <= word_index <= 15,
  // and the low 8*(4 - bytes_to_fill) bits of block[word_index] hold the
  // bytes of that word absorbed so far. Words before word_index are complete.
  // That is all of block that is defined: the words from word_index on (and
  // the bits of block[word_index] above its absorbed bytes) hold leftovers
  // that get shifted out or cleared before use, and what they hold is not
  // part of the contract. Neither is block after DigestFinal. Whole blocks
  // taken from the input never pass through block, and a block compressed in
  // the context leaves its bytes there in place of its words: no caller may
  // read a message word back.
  std::int16_t bytes_to_fill;  // bytes still missing from block[word_index], 4 down to 1
  std::uint16_t word_index;    // index of the block word being filled
  std::uint8_t reserved[76];   // unused by the digest; zero after DigestBuffer
};

static_assert(sizeof(DigestContext) == 208);
static_assert(offsetof(DigestContext, digest) == 0);
static_assert(offsetof(DigestContext, byte_count) == 32);
static_assert(offsetof(DigestContext, algorithm) == 36);
static_assert(offsetof(DigestContext, flags) == 40);
static_assert(offsetof(DigestContext, state) == 44);
static_assert(offsetof(DigestContext, block) == 64);
static_assert(offsetof(DigestContext, bytes_to_fill) == 128);
static_assert(offsetof(DigestContext, word_index) == 130);
static_assert(offsetof(DigestContext, reserved) == 132);

// Starts a digest: byte_count = 0, word_index = 0, bytes_to_fill = 4 and the
// standard initial chaining words. digest, algorithm, flags, block and
// reserved are left as they are (block needs no clearing, see above).
// The context must not be null.
void DigestInit(DigestContext* ctx) noexcept;

// Absorbs length bytes from data. length is meant to be 0..32767; it is added
// to byte_count as a signed value, and 0 or a negative length absorbs nothing
// (a negative one thus moves byte_count back, which no caller wants). data may
// be null only when length is 0 or less. No block is compressed before 64
// bytes have been gathered, so fewer than 64 bytes after DigestInit leave the
// chaining words untouched. data must not overlap the context; it needs no
// alignment. After the call byte_count, state, word_index, bytes_to_fill
// and the defined part of block (see above) are what absorbing the bytes one
// at a time gives; digest, algorithm, flags and reserved are not touched.
void DigestUpdate(DigestContext* ctx, const void* data, std::int16_t length) noexcept;

// Pads, compresses the last block or two (two when the last block holds 56 or
// more message bytes), writes digest bytes 0..19 and leaves the post-final
// state (above). A context is not used again after this without a new
// DigestInit.
void DigestFinal(DigestContext* ctx) noexcept;

// Zero-fills the whole context, DigestInit, algorithm = kDigestAlgorithmTag:
// the start of DigestBuffer, for callers that feed the pieces themselves.
void DigestStart(DigestContext* ctx) noexcept;

// One-shot digest of length bytes: DigestStart, updates in pieces of at most
// kDigestMaxPiece bytes, DigestFinal, then sets kDigestFinishedFlag.
// A length of 0 gives the digest of the empty message (data must still be
// non-null). kErrArgument for a null context, null data or a negative
// length, with the context untouched; kOk otherwise.
Status DigestBuffer(DigestContext* ctx, const void* data, std::int32_t length) noexcept;

// The chaining value: the 20-byte memory image of `state`, word j at bytes
// 4j..4j+3, least significant byte first, independent of the host's byte
// order. Set it right after DigestInit to seed a digest; read it back at any
// time.
void DigestGetChaining(const DigestContext* ctx, std::uint8_t out[20]) noexcept;
void DigestSetChaining(DigestContext* ctx, const std::uint8_t in[20]) noexcept;

// A seeded digest of length bytes (0..32767): zero-fills the context,
// DigestInit, DigestSetChaining(seed), DigestUpdate, DigestFinal. The result
// is in ctx->digest; a caller digesting secrets wipes ctx afterwards.
void DigestSeeded(DigestContext* ctx, const std::uint8_t seed[20], const void* data,
                  std::int16_t length) noexcept;

}  // namespace cf
