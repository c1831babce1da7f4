/*
 * Decides whether signed data in memory carries good signatures for a set of public keys.
 * VerifySignedData splits the data into content and trailer records and digests the content;
 * VerifyDigestedContent then allocates the one VerifyContext that the key loop reuses from key to
 * key. For a key, the loop loads its fields into the context, picks a record by key id, decodes it
 * and has CheckSignature recompute the challenge. The mode settles whether one good key is enough
 * or one failing key ends the call. Key arguments have to be checked before the loop runs, because
 * the loop itself does not reject an empty set.
 */
#include "sign/verify.h"

#include <cstring>

#include "frame/heap.h"
#include "mp/params.h"
#include "mp/schnorr.h"
#include "sign/record.h"

namespace cf {

namespace {

// The context's label and name are one byte longer than the block's, so CheckSignature copies by
// the block's sizes and drops the last byte.
static_assert(sizeof(HashBlock::issuer_label) + 1 == sizeof(VerifyContext::issuer_label));
static_assert(sizeof(HashBlock::holder_name) + 1 == sizeof(VerifyContext::holder_name));
static_assert(sizeof(PublicKey::holder_name) == sizeof(VerifyContext::holder_name));
static_assert(sizeof(PublicKey::public_numbers) == sizeof(VerifyContext::public_numbers));

// The record nearest the end whose key id is the first 22 bytes of the
// loaded holder name, or null. Older records of the same key id are never
// looked at: re-signing replaces a key's record by appending a new one.
const std::uint8_t* FindRecordOfKey(const VerifyContext& ctx, const std::uint8_t* const* records,
                                    std::int32_t count) noexcept {
  for (std::int32_t i = 0; i < count; ++i) {
    const std::uint8_t* rec = records[i];
    // Only a prefix of the name is compared, so two keys whose names differ later select the same
    // record. CheckSignature still tells them apart, since the longer name field goes into the
    // hashed block.
    if (std::memcmp(rec + offsetof(SignatureRecord, key_id), ctx.holder_name, kKeyIdSize) == 0) {
      return rec;
    }
  }
  return nullptr;
}

// The key checks from the moment ctx is owned; the caller releases ctx
// whatever this returns.
Status VerifyWithContext(VerifyContext* ctx, const DigestContext& content_digest,
                         const std::uint8_t* const* records, std::int32_t record_count,
                         bool use_builtin_key, const void* const* key_list, std::int32_t key_count,
                         std::int32_t mode) noexcept {
  const bool every_key = mode != kVerifyAnyKey;
  bool some_key_had_record = false;
  // Counted in 64 bits: the built-in key plus a count of 2^31 - 1 keys must
  // not wrap to a negative total that tries no key and passes every-key mode.
  const std::int64_t total =
      (use_builtin_key ? 1 : 0) + (key_list != nullptr ? static_cast<std::int64_t>(key_count) : 0);
  for (std::int64_t k = 0; k < total; ++k) {
    const void* key = nullptr;
    if (use_builtin_key && k == 0) {
      // A build whose parameters name no built-in key has none to try.
      if (kBuiltinKeySize == 0) return kErrArgument;
      key = kBuiltinKey;
    } else {
      // With the built-in key in use the list is shifted by one: k = 1 reads key_list[0]. Without
      // it, k = 0 does.
      key = key_list[k - (use_builtin_key ? 1 : 0)];
      if (key == nullptr) return kErrArgument;
    }

    // Clears what the previous key left behind. This erases the content digest too, so it has to
    // be copied in again afterwards.
    std::memset(ctx, 0, sizeof *ctx);
    ctx->content_digest = content_digest;
    const Status loaded = LoadPublicKeyRecord(ctx, key, nullptr);
    // A key that does not load ends the call in any-key mode as well, even if a later key would
    // have passed.
    if (loaded != kOk) return loaded;

    const std::uint8_t* rec = FindRecordOfKey(*ctx, records, record_count);
    bool passed = false;
    if (rec != nullptr) {
      some_key_had_record = true;
      std::memset(ctx->response, 0, sizeof ctx->response);
      std::memset(ctx->challenge, 0, sizeof ctx->challenge);
      // A text with a character outside the alphabet decodes short and fails.
      const std::uint32_t decoded = ReadSignatureValue(rec, ctx->response, ctx->challenge);
      // The length test comes first, so a partly decoded signature never reaches CheckSignature.
      passed =
          decoded == static_cast<std::uint32_t>(kSignatureValueSize) && CheckSignature(ctx) == kOk;
    }

    // Keys are judged in order and the first failure sets the status: a key without a record
    // followed by one with a bad signature gives kErrNoRecord, the reverse order kErrBadSignature.
    if (every_key) {
      if (rec == nullptr) return kErrNoRecord;
      if (!passed) return kErrBadSignature;
    } else if (passed) {
      return kOk;
    }
  }
  if (every_key) return kOk;
  return some_key_had_record ? kErrBadSignature : kErrNoRecord;
}

}  // namespace

Status LoadPublicKeyRecord(VerifyContext* ctx, const void* record,
                           std::int32_t* length_out) noexcept {
  if (ctx == nullptr) return LoadPublicKey(nullptr, record, length_out);
  // Loading goes through a local copy, so a rejected record leaves ctx as it was. The copy starts
  // from ctx's own fields, so bytes the loader does not write keep their values when copied back.
  PublicKey key;
  std::memcpy(key.issuer_label, ctx->issuer_label, sizeof key.issuer_label);
  std::memcpy(key.holder_name, ctx->holder_name, sizeof key.holder_name);
  std::memcpy(key.public_numbers, ctx->public_numbers, sizeof key.public_numbers);
  const Status status = LoadPublicKey(&key, record, length_out);
  if (status != kOk) return status;
  std::memcpy(ctx->issuer_label, key.issuer_label, sizeof key.issuer_label);
  std::memcpy(ctx->holder_name, key.holder_name, sizeof key.holder_name);
  std::memcpy(ctx->public_numbers, key.public_numbers, sizeof key.public_numbers);
  return kOk;
}

Status CheckSignature(VerifyContext* ctx) noexcept {
  if (ctx == nullptr) return kCheckFailed;
  HashBlock& block = ctx->hash_block;
  std::memcpy(block.issuer_label, ctx->issuer_label, sizeof block.issuer_label);
  std::memcpy(block.holder_name, ctx->holder_name, sizeof block.holder_name);
  SchnorrRecommit(ctx->response, ctx->challenge, ctx->public_numbers[0], ctx->public_numbers[1],
                  ctx->public_numbers[2], block.commitment);

  std::uint8_t digest[kChallengeBytes];
  ChallengeDigest(ctx->content_digest, reinterpret_cast<const std::uint8_t*>(&block), digest);
  // Only the first kChallengeBytes of the challenge field are compared; the rest of it does not
  // affect the result.
  return std::memcmp(digest, ctx->challenge, kChallengeBytes) == 0 ? kOk : kCheckFailed;
}

bool VerifyKeyArgumentsValid(bool use_builtin_key, const void* const* key_list,
                             std::int32_t key_count) noexcept {
  // A given list decides alone: with key_count 0 it is refused even when the built-in key is
  // requested. Without a list, key_count is ignored.
  return key_list != nullptr ? key_count >= 1 : use_builtin_key;
}

// Callers must have passed VerifyKeyArgumentsValid first. With no key to try, the loop would not
// run and every-key mode would return kOk.
Status VerifyDigestedContent(const DigestContext& content_digest,
                             const std::uint8_t* const* records, std::int32_t record_count,
                             bool use_builtin_key, const void* const* key_list,
                             std::int32_t key_count, std::int32_t mode) noexcept {
  auto* ctx = static_cast<VerifyContext*>(g_alloc_hooks.allocate(sizeof(VerifyContext)));
  if (ctx == nullptr) return kErrNoContext;
  const Status status = VerifyWithContext(ctx, content_digest, records, record_count,
                                          use_builtin_key, key_list, key_count, mode);
  g_alloc_hooks.release(ctx);
  return status;
}

Status VerifySignedData(const std::uint8_t* data, std::int32_t length,
                        std::int32_t* content_length_out, bool use_builtin_key,
                        const void* const* key_list, std::int32_t key_count,
                        std::int32_t mode) noexcept {
  if (length == 0) return kErrArgument;
  if (!VerifyKeyArgumentsValid(use_builtin_key, key_list, key_count)) return kErrArgument;

  const std::uint8_t* records[kMaxTrailerRecords] = {};
  // Goes in as the capacity of records and comes back as the number found.
  std::int32_t record_count = kMaxTrailerRecords;
  std::int32_t content_length = 0;
  const Status scanned = ScanTrailer(data, length, records, &record_count, &content_length);
  if (scanned != kOk) return scanned;
  if (record_count == 0) return kErrNoRecord;
  // Set before any key is tried, so the caller has the content length even when verification then
  // fails.
  if (content_length_out != nullptr) *content_length_out = content_length;

  // The content is digested once; every key starts from this copy.
  DigestContext content_digest;
  // Digests content_length bytes, not length, because the trailer is not part of what was signed.
  if (DigestBuffer(&content_digest, data, content_length) != kOk) return kErrArgument;
  return VerifyDigestedContent(content_digest, records, record_count, use_builtin_key, key_list,
                               key_count, mode);
}

}  // namespace cf
