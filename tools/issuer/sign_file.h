// Signing files in place: the signed-data layout (content, then a trailer of
// 64-byte signature records) kept up to date as keys sign a file.
//
// The content is the data before its trailer, found from the end with no
// limit on the number of records. Signing with a key replaces that key's
// record (the one with the same 22-byte key id; older duplicates of it are
// dropped) where it stands, or appends a new one; records of other keys stay
// where they are, unchanged, since every record signs the content alone.
//
// A file is never changed in place: the new bytes go to a temporary file in
// the same folder, which is flushed to the disk and then renamed over the
// original, so a failure or a crash at any point leaves either the original
// or the complete new file, never a mix. The file is streamed: its trailer is
// read from the end first, then the content is copied to the temporary file
// in bounded pieces while it is digested, so memory use does not grow with
// the file. Renaming replaces the file: hard links to it keep the old
// content, and it keeps its permission bits (and, where this process may
// set them, its owner and group). The folder, the temporary, its owner and
// mode and the rename follow the tools' one way of writing a file
// (common/file_io.h); in place, the file itself is opened in the folder
// written in. A result that would reach 2 GiB is refused before anything is
// written.
//
// Concurrent runs on one file take turns: each holds a lock on the file
// (flock on POSIX; on Windows a named mutex of its full path, and a sharing
// mode that keeps writers out while it is read) from before its first read
// until after its rename, so none of them loses another's record. A lock
// that some other process holds (a reader's flock, another user's) is
// waited for in bounds (common::OpenOptions::lock): the file is then
// refused as unreadable, "is locked by another process".
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "digest/digest.h"
#include "keys/signing_key.h"

namespace issuer {

// The digest of a content given in pieces, as DigestBuffer makes it of the
// whole.
class ContentDigest {
 public:
  ContentDigest();
  void Add(const std::uint8_t* p, std::size_t n);
  const cf::DigestContext& Finish();

 private:
  cf::DigestContext ctx_;
};

enum class SignFileStatus {
  kOk,
  kBadContainer,    // the key container does not load (key_status says why)
  kUnreadable,      // the file cannot be opened or read
  kTooLarge,        // 2 GiB or more, or would be once signed: outside the signed-data format
  kNoContent,       // empty, or nothing but signature records
  kTooManyRecords,  // the trailer would hold more records than a verifier reads
  kSignFailed,      // the signature could not be made
  kWriteFailed,     // the new file could not be written, flushed or renamed
  kForeignRecord,   // a record of this key id is there that the key did not make
  kSameFile,        // the output named is the file itself
  kOutputExists,    // the output exists and replace_output is not set
};

struct SignFileOptions {
  // Where the signed copy goes; empty signs the file in place. The input is
  // then left alone. An existing output file is refused (kOutputExists)
  // unless replace_output is set, and then replaced.
  std::string output;
  bool replace_output = false;
  // Replace a record of the same key id that does not verify under the
  // signing key (another key whose holder name starts with the same 22
  // bytes, or a damaged record). Without it such a file is refused.
  bool force = false;
  // Called after each piece of the content is copied: bytes so far, and the
  // content's length. Empty for none.
  std::function<void(std::uint64_t done, std::uint64_t total)> progress;
  // Set, when given, in the same step as the signed file's rename into
  // place (common::Writer::committed): what an interrupt reads to tell a
  // file signed from one not.
  std::atomic<bool>* committed = nullptr;
};

// Reasons beside DecodeKeyContainer's statuses (which are 0 or negative)
// why a container gives no key.
inline constexpr std::int16_t kKeyWrongSize = 1;  // not cf::kContainerSize bytes
inline constexpr std::int16_t kKeyNotLoaded = 2;  // decodes, but no memory or no system randomness

struct SignFileResult {
  SignFileStatus status;
  // For kBadContainer: DecodeKeyContainer's status (cf::kKeyLabel,
  // cf::kKeyFlagBit0, ..., cf::kKeyExpiresSoon), kKeyWrongSize or
  // kKeyNotLoaded. 0 otherwise.
  std::int16_t key_status;
  std::string detail;  // what went wrong, in words; empty on success
  bool about_output;   // detail is about the output file, not the file to sign
};

// Owner of a loaded SigningKey; releases (wipes and frees) it.
struct SigningKeyRelease {
  void operator()(cf::SigningKey* key) const noexcept { cf::ReleaseSigningKey(key); }
};
using SigningKeyPtr = std::unique_ptr<cf::SigningKey, SigningKeyRelease>;

// Loads a scrambled key container of `size` bytes with cf::LoadPrivateKey.
// On success *key owns the key and the result is 0. On failure *key is empty
// and the result names the reason: kKeyWrongSize, DecodeKeyContainer's
// status on a scratch copy (wiped and freed after), or kKeyNotLoaded.
std::int16_t LoadSigningKey(const std::uint8_t* blob, std::size_t size, SigningKeyPtr* key);

// Re-signs signed data in memory: *out := content, the trailer with this
// key's record replaced or appended. kOk, kNoContent, kTooLarge (data, or
// the result, of 2 GiB or more), kTooManyRecords (more than
// cf::kMaxTrailerRecords records would result), kForeignRecord (only without
// force) or kSignFailed; *out is written only on kOk.
// data and *out may be the same vector. For the same data and a key in the
// same state, the result is byte for byte what SignFileWithKey writes.
SignFileStatus ResignData(cf::SigningKey* key, const std::vector<std::uint8_t>& data,
                          std::vector<std::uint8_t>* out, bool force = true);

// ResignData for signed data that goes by as a stream: content holds the
// digest of its content_size bytes of content (not yet finished; this
// finishes it), trailer the trailer_size bytes of records that followed (a
// multiple of 64). The new trailer, in file order, into *out; the same
// statuses as ResignData but kNoContent, and the same records.
SignFileStatus ResignTrailer(cf::SigningKey* key, ContentDigest& content,
                             std::uint64_t content_size, const std::uint8_t* trailer,
                             std::size_t trailer_size, bool force, std::vector<std::uint8_t>* out);

// Signs the file at path with key (see above), in place or into
// options.output. Anything but a regular file is refused without waiting on
// it. On any failure the file, and the output, are left exactly as they were.
SignFileResult SignFileWithKey(cf::SigningKey* key, const std::string& path,
                               const SignFileOptions& options = {});

// Whether a 64-byte block has a signature record's two markers, as the
// trailer scan recognises one.
bool IsRecordShaped(const std::uint8_t* block);

// Loads the container (`size` bytes, scrambled as CF_PTOP takes it) and signs
// the file with it; the key is released before the return.
SignFileResult SignFile(const std::uint8_t* container, std::size_t size, const std::string& path,
                        const SignFileOptions& options = {});

}  // namespace issuer
