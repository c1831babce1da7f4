// Signature verification: the check of one signature, the driver over signed
// data in memory, the file reader underneath CF_CFS.
//
// A signature (s, e) of a key with public numbers Y0..Y2 over a content is
// good when ChallengeDigest (sign/challenge.h) over the block with the
// recomputed commitment v = g^s * y^e mod P gives e. The signer's block held
// its commitment r, and for a genuine signature v = r.
//
// Working memory comes from cf::g_alloc_hooks (the VerifyContext, and the
// read buffer of VerifyFile); every block and every file handle is released
// by the function that obtained it, on every path. The functions keep no
// state and take no lock; they may run on several threads at once as long as
// the hooks may. All the data handled is public (keys, signatures, content),
// so nothing is wiped and comparisons need not be constant-time.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core.h"
#include "digest/digest.h"
#include "keys/pubkey.h"
#include "sign/challenge.h"

namespace cf {

// Modes of VerifySignedData and VerifyFile.
inline constexpr std::int32_t kVerifyAnyKey = 0;    // one key's good signature suffices
inline constexpr std::int32_t kVerifyEveryKey = 1;  // any non-zero value: every key must sign

// The working object of one verification call, 892 bytes. Zero-filled
// before every key is loaded into it; LoadPublicKeyRecord fills the key
// fields, which are laid out as a PublicKey (keys/pubkey.h).
struct VerifyContext {
  std::uint8_t issuer_label[21];       // 20 label bytes, then a zero byte
  std::uint8_t holder_name[129];       // 23..128 name bytes, then zero bytes
  std::uint8_t public_numbers[4][64];  // Y0, Y1, Y2; the fourth is never read here
  std::uint8_t alignment_padding[2];   // keeps content_digest on a 4-byte boundary; zero
  DigestContext content_digest;        // the finished digest of the content
  std::uint8_t response[32];           // s in bytes 0..17, zero after
  std::uint8_t challenge[32];          // e in bytes 0..8, zero after
  HashBlock hash_block;                // filled by CheckSignature
};

// No implicit padding anywhere: every byte belongs to a named field.
static_assert(sizeof(VerifyContext) == 892);
static_assert(offsetof(VerifyContext, issuer_label) == 0);
static_assert(offsetof(VerifyContext, holder_name) == 21);
static_assert(offsetof(VerifyContext, public_numbers) == 150);
static_assert(offsetof(VerifyContext, alignment_padding) == 406);
static_assert(offsetof(VerifyContext, content_digest) == 408);
static_assert(offsetof(VerifyContext, response) == 616);
static_assert(offsetof(VerifyContext, challenge) == 648);
static_assert(offsetof(VerifyContext, hash_block) == 680);
static_assert(offsetof(VerifyContext, hash_block) + sizeof(HashBlock) == sizeof(VerifyContext));
static_assert(offsetof(VerifyContext, alignment_padding) == sizeof(PublicKey));

// LoadPublicKey (keys/pubkey.h) into the key fields of ctx, with the same
// checks, statuses and writes: only those fields change, and only on kOk.
// With ctx null the record is checked and nothing but length_out is written.
Status LoadPublicKeyRecord(VerifyContext* ctx, const void* record,
                           std::int32_t* length_out) noexcept;

// Checks the signature held in ctx: fills hash_block with the key's label and
// name field and the commitment recomputed from the first 18 bytes of
// response, the first 9 of challenge and Y0..Y2, and compares ChallengeDigest
// over it with the challenge.
// kOk when they agree, kCheckFailed when they do not (or ctx is null). Writes
// only hash_block; content_digest is read, not changed.
Status CheckSignature(VerifyContext* ctx) noexcept;

// Verifies length bytes of signed data (content, then a trailer of 64-byte
// signature records) against a set of keys: the built-in verification key
// first when use_builtin_key is set, then key_list[0..key_count-1] (public
// key records in either form, keys/pubkey.h). For each key only the record
// nearest the end whose key id equals the first 22 bytes of the key's holder
// name is tried; at most 20 records are collected from the end, and any
// further back count as content.
//   mode kVerifyAnyKey (0): kOk when some key's record checks out.
//   any other mode: kOk only when every key has a record that checks out.
// Statuses, checked in this order:
//   kErrArgument  null data or length <= 0; a key list with key_count < 1;
//                 no list and use_builtin_key clear; a null list entry (when
//                 it is reached); the built-in key missing from the build
//   kErrNoRecord  no trailer at all
//   kErrNoContext the VerifyContext could not be allocated
//   loader status a key record that LoadPublicKeyRecord rejects ends the call
//   kErrNoRecord  every-key: a key without a record; any-key: no key had one
//   kErrBadSignature every-key: a key whose record fails; any-key: none
//                 passed but some key had a record
// *content_length_out, when given and a trailer was found, receives the
// content length; it is left alone otherwise. The content is digested once
// per call however many keys are tried. key_list entries are only read.
Status VerifySignedData(const std::uint8_t* data, std::int32_t length,
                        std::int32_t* content_length_out, bool use_builtin_key,
                        const void* const* key_list, std::int32_t key_count,
                        std::int32_t mode) noexcept;

// The parts both drivers share, memory and file: whether the keys to try
// are given acceptably (a list with key_count >= 1, or no list and the
// built-in key), and the key checks over the records found, with the content
// already digested by the caller (content_digest as DigestBuffer leaves it).
// VerifyDigestedContent obtains the VerifyContext (kErrNoContext when it
// cannot) and returns the statuses of VerifySignedData from there on.
bool VerifyKeyArgumentsValid(bool use_builtin_key, const void* const* key_list,
                             std::int32_t key_count) noexcept;
Status VerifyDigestedContent(const DigestContext& content_digest,
                             const std::uint8_t* const* records, std::int32_t record_count,
                             bool use_builtin_key, const void* const* key_list,
                             std::int32_t key_count, std::int32_t mode) noexcept;

// Size of the read buffer of VerifyFileWith: whole pieces of the digest, so
// the content is digested in the same pieces as DigestBuffer cuts, about a
// MiB of them, so that a large file takes few reads (each read is a system
// call, and under Wine more than one). It is obtained with room for the
// trailer besides, once per call.
inline constexpr std::int32_t kVerifyReadChunk = 36 * kDigestMaxPiece;

// Verifies the file at path as VerifySignedData verifies the same bytes in
// memory, with the same keys, mode, statuses and *content_length_out, but
// without holding the file: the memory it takes is one read buffer
// (kVerifyReadChunk bytes and room for the trailer) and the VerifyContext,
// whatever the size of the file.
//
// It opens the file, which gives its size, and obtains the buffer. A file
// smaller than kVerifyReadChunk and the trailer room is read whole, in one
// read of a byte more than its size into a buffer of that size, which also
// shows whether it still ends where its size said. A larger one has the at
// most 20 records of its trailer read from the end, its content streamed
// through the digest, and finally a check that it still ends where its size
// said. Every byte of the file is read, whatever the outcome, so that a
// file that cannot be read is reported as such before anything is judged.
// Statuses, in this order:
//   kErrArgument  a null path
//   kErrNotFound, kErrAccess, kErrOpen  as the platform reports opening (a
//                 directory gives kErrOpen on POSIX and kErrAccess on
//                 Windows, which denies opening one as a file)
//   kErrAccess    a file of 2 GiB or more, which is not read at all
//   kErrNoMemory (8) the read buffer cannot be had (an empty file asks too)
//   kErrAccess    a failed read, a file that comes up short of its size or
//                 runs on past it: a file that changes size while it is read
//                 fails here, whatever its signatures
//   then those of VerifySignedData over the file's bytes: kErrArgument for an
//   empty file or key arguments it refuses, kErrNoRecord, kErrNoContext, a
//   loader's status, kErrBadSignature, kOk.
// The file is closed and every block released on every path.
// With progress given, a file that is streamed (one larger than the buffer)
// reports after each piece of its content the bytes read so far and the
// file's size; progress must not throw.
struct VerifyProgress {
  void (*report)(void* context, std::int64_t done, std::int64_t total) = nullptr;
  void* context = nullptr;
};
Status VerifyFileWith(const char* path, bool use_builtin_key, const void* const* key_list,
                      std::int32_t key_count, std::int32_t mode, std::int32_t* content_length_out,
                      const VerifyProgress* progress = nullptr) noexcept;

// VerifyFileWith against the built-in key and the caller's key list (null
// with key_count 0 for none), without a content length out: what CF_CFS runs.
Status VerifyFile(const char* path, const void* const* key_list, std::int32_t key_count,
                  std::int32_t mode) noexcept;

}  // namespace cf
