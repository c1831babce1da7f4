// Signing: Schnorr signatures of data with a loaded SigningKey, the nonce
// generator carried in the key, and the detached signature text of CF_PTOP.
//
// One signature, over a key whose content_digest holds the finished digest of
// the content (as DigestBuffer leaves it):
//   k  := NonceDigest(nonce_seed, nonce_counter), uniform in [1, Q - 1];
//   hash_block := the challenge block (sign/challenge.h) with r = g^k mod P;
//   nonce_seed := content digest bytes 0..19;
//   nonce_counter[0..17] := nonce_counter + k + 1 mod 2^144, with the reduced
//                           k, the one the signature uses;
//   e  := ChallengeDigest over hash_block; challenge := e and 23 zero bytes;
//   s  := SchnorrRespond(x = private_value[0..17], k, e) into response[0..17].
//
// What may leak: nothing from k or x steers a branch or a memory index here
// (the counter arithmetic is straight-line code; the nonce's reduction, the
// Montgomery products, the commitment and the response are the business of
// mp/, which keeps them constant time). k, x and the buffers derived from them here (k itself,
// the nonce digests' contexts) are wiped before return. The nonce digest runs
// over the secret counter, and the digest wipes none of its own stack
// temporaries (digest.h): the five working words of its last compression may
// stay behind in registers or spilled stack slots.
// The nonce generator is deterministic given nonce_seed and nonce_counter, so
// a key's nonce_counter must be fresh random bytes after loading (the loader
// makes it so). The challenge digest runs over public data only.
//
// Nothing here takes a lock or keeps state outside the key. A key belongs to
// one thread at a time. Nothing allocates except SignText, which
// loads its key from the runtime heap and releases it on every path.
#pragma once

#include <cstdint>

#include "core.h"
#include "keys/signing_key.h"

namespace cf {

inline constexpr std::int32_t kNonceSize = 18;  // bytes of k and of the nonce counter
// Detached signature text: key id, signature text, closing marker (60 bytes),
// without the record's opening marker, then a NUL.
inline constexpr std::int32_t kDetachedTextSize = 60;

// Computes one signature with key (not null) over key->content_digest, which
// must be finished. Fills hash_block (label, name, commitment r), challenge
// (e then zeros) and response[0..17] (s), and advances nonce_seed and
// nonce_counter[0..17]. Other fields, including response[18..31], are not
// touched. Cannot fail.
void ComputeSignature(SigningKey* key) noexcept;

// ComputeSignature, then the 64-byte SignatureRecord of the result into dest
// (64 bytes, not overlapping key): opening marker, holder_name[0..21], the
// encoded s and e, closing marker. *record_length, when given, receives 64 on
// success and is left alone otherwise. kErrEncode when the encoder refuses
// the signature value (it does not for 27 bytes and a 36-byte field);
// kErrArgument for a null key or dest, with nothing computed.
Status BuildSignatureRecord(SigningKey* key, std::uint8_t* dest,
                            std::int32_t* record_length) noexcept;

// Signs length bytes of data detached: the whole data is the content, its
// digest goes into key->content_digest and the record into *record_place
// (a buffer of at least 64 bytes). *record_length, when given, is set to 0
// first and to 64 on success. kErrArgument for a null key, data,
// record_place or *record_place, or a length of 0 or less (the key is then
// untouched); otherwise the status of BuildSignatureRecord. Only the given
// bytes are read: data that ends in something shaped like a record is
// signed whole.
Status SignData(SigningKey* key, const std::uint8_t* data, std::int32_t length,
                std::uint8_t** record_place, std::int32_t* record_length) noexcept;

// The body of CF_PTOP, whose contract include/cfcrypt.h states: the text
// (or DefaultText, frame/settings.h) signed in place and whole with a key
// loaded from the container, the detached text (the string at offset 4 of the
// record) into *out. Returns 1, or 0 for a null out or *out, a text of 2^31
// bytes or more, a container that does not load, or a failed signature; *out
// is then not written. The key is released on every path on which it was
// loaded, and the caller's memory is not touched while it is: a fault on a
// caller's pointer that the host catches leaves nothing of the key.
int SignText(const void* container, const char* text, char** out) noexcept;

// SignText's last step, for a content digested elsewhere (a text streamed
// from a file): the signature over key->content_digest, which must be
// finished, as BuildSignatureRecord makes it, and its detached text into out
// (kDetachedTextSize + 1 bytes, not overlapping key). Returns 1, or 0 when
// the signature fails; out is then not written.
int SignDigestDetached(SigningKey* key, char* out) noexcept;

// Pieces of the nonce generator, exposed for tests.
//
// NonceDigest: X := D0 || D1 (40 bytes, a little-endian number below 2^320),
// D_i the 20-byte digest seeded with seed (a chaining value) over the 19
// bytes counter[0..17] followed by the byte i; then k := (X mod (Q - 1)) + 1
// by SchnorrReduceNonce (mp/schnorr.h).
void NonceDigest(const std::uint8_t seed[20], const std::uint8_t counter[18],
                 std::uint8_t k[18]) noexcept;
// counter[0..17] := counter + k + 1 as 18-byte little-endian numbers, the
// carry out of the top byte dropped. counter and k must not overlap.
void AdvanceNonceCounter(std::uint8_t counter[18], const std::uint8_t k[18]) noexcept;

}  // namespace cf
