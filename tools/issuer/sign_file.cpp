#include "sign_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>

#include "common/file_errors.h"
#include "common/file_io.h"
#include "core.h"
#include "digest/digest.h"
#include "frame/heap.h"
#include "key_maker.h"
#include "keys/key_format.h"
#include "mp/params.h"
#include "platform/platform.h"
#include "sign/record.h"
#include "sign/sign.h"
#include "sign/verify.h"

namespace issuer {
namespace {

namespace fs = std::filesystem;

using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t kRecord = static_cast<std::size_t>(cf::kRecordSize);
constexpr std::size_t kKeyId = static_cast<std::size_t>(cf::kKeyIdSize);
constexpr std::uint64_t kLargestData = common::kMaxFileSize;
// Pieces in which the content is copied and digested.
constexpr std::size_t kCopyPiece = std::size_t{1} << 20;
// Records read at once from the end when the trailer is scanned.
constexpr std::uint64_t kScanRecords = 1024;

// The trailer that a new record of one key leaves, gathered from the record
// nearest the end towards the content, the order in which readers take
// them. Other keys' records stay where they are; the key's own record
// nearest the end (the one a verifier picks) is replaced where it stands and
// older duplicates of it go; with none, the new record comes last.
class TrailerPlan {
 public:
  explicit TrailerPlan(const std::uint8_t* key_id) { std::memcpy(key_id_, key_id, kKeyId); }

  void Take(const std::uint8_t* record) {
    if (std::memcmp(record + 4, key_id_, kKeyId) == 0) {
      if (!has_mine_) {
        has_mine_ = true;
        std::memcpy(mine_, record, kRecord);
        others_after_mine_ = others_;
      }
      return;
    }
    // Beyond this many the result is refused anyway; they are only counted.
    if (others_ < static_cast<std::size_t>(cf::kMaxTrailerRecords))
      kept_.insert(kept_.end(), record, record + kRecord);
    ++others_;
  }

  bool TooMany() const { return others_ + 1 > static_cast<std::size_t>(cf::kMaxTrailerRecords); }

  // The length of the new trailer.
  std::uint64_t TrailerSize() const { return (std::uint64_t{others_} + 1) * kRecord; }

  // The key's record that the new one replaces, or null.
  const std::uint8_t* Replaced() const { return has_mine_ ? mine_ : nullptr; }

  // The new trailer in file order; only when !TooMany().
  Bytes Trailer(const std::uint8_t* record) const {
    const std::size_t before = others_ - (has_mine_ ? others_after_mine_ : 0);
    Bytes out;
    out.reserve((others_ + 1) * kRecord);
    for (std::size_t i = 0; i < others_; ++i) {
      if (i == before) out.insert(out.end(), record, record + kRecord);
      const std::uint8_t* other = kept_.data() + (others_ - 1 - i) * kRecord;
      out.insert(out.end(), other, other + kRecord);
    }
    if (before == others_) out.insert(out.end(), record, record + kRecord);
    return out;
  }

 private:
  std::uint8_t key_id_[cf::kKeyIdSize];
  Bytes kept_;  // other keys' records, nearest the end first
  std::size_t others_ = 0;
  bool has_mine_ = false;
  std::uint8_t mine_[cf::kRecordSize] = {};
  std::size_t others_after_mine_ = 0;
};

// Whether record is a good signature of key over the content: the check a
// verifier makes with the key's public key record.
bool MadeBy(const cf::SigningKey* key, const cf::DigestContext& content,
            const std::uint8_t* record) {
  auto ctx = std::make_unique<cf::VerifyContext>();
  std::memset(ctx.get(), 0, sizeof *ctx);
  std::memcpy(ctx->issuer_label, key->issuer_label, 20);
  std::memcpy(ctx->holder_name, key->holder_name, sizeof key->holder_name);
  const PublicNumbers numbers = PublicNumbersOf(key->private_value);
  std::memcpy(ctx->public_numbers, numbers.y, sizeof numbers.y);
  ctx->content_digest = content;
  if (cf::ReadSignatureValue(record, ctx->response, ctx->challenge) != 27) return false;
  return cf::CheckSignature(ctx.get()) == cf::kOk;
}

// Signs the content whose finished digest is given into record.
bool SignDigest(cf::SigningKey* key, const cf::DigestContext& content,
                std::uint8_t record[cf::kRecordSize]) {
  key->content_digest = content;
  std::int32_t length = 0;
  return cf::BuildSignatureRecord(key, record, &length) == cf::kOk && length == cf::kRecordSize;
}

std::string TooManyWords() {
  return "would carry more than " + std::to_string(cf::kMaxTrailerRecords) +
         " signature records, more than a verifier reads";
}

constexpr const char* kForeignWords =
    "carries a record of the same key id that does not verify under this key (another key "
    "whose holder name starts with the same 22 bytes, or a damaged record)";

// The words for a signed result that would not fit the format.
std::string ResultTooLargeWords() {
  return std::string("once signed: ") + common::kTooLargeWords;
}

std::string Words(int error_number) {
  return common::FileErrorWords(error_number);
}

// The words for a failed step of the write.
std::string WriteWords(const common::Writer& w, int e, bool in_place) {
  switch (w.fault) {
    case common::WriteFault::kCreate:
      return "cannot create a temporary file in its folder: " + Words(e);
    case common::WriteFault::kMode:
      return "cannot set the temporary file's mode: " + Words(e);
    case common::WriteFault::kRename:
      return std::string(in_place ? "cannot replace the file: " : "cannot be written: ") + Words(e);
    default:
      return "cannot write the temporary file: " + Words(e);
  }
}

// Releases what a run holds on every path out of it (the writer abandons an
// unfinished temporary itself).
struct RunFile {
  common::OpenedFile file;
  ~RunFile() { common::CloseFile(&file); }
};

}  // namespace

ContentDigest::ContentDigest() {
  std::memset(&ctx_, 0, sizeof ctx_);
  cf::DigestInit(&ctx_);
  ctx_.algorithm = cf::kDigestAlgorithmTag;
}

void ContentDigest::Add(const std::uint8_t* p, std::size_t n) {
  while (n != 0) {
    const std::size_t piece = n < static_cast<std::size_t>(cf::kDigestMaxPiece)
                                  ? n
                                  : static_cast<std::size_t>(cf::kDigestMaxPiece);
    cf::DigestUpdate(&ctx_, p, static_cast<std::int16_t>(piece));
    p += piece;
    n -= piece;
  }
}

const cf::DigestContext& ContentDigest::Finish() {
  cf::DigestFinal(&ctx_);
  ctx_.flags |= cf::kDigestFinishedFlag;
  return ctx_;
}

std::int16_t LoadSigningKey(const std::uint8_t* blob, std::size_t size, SigningKeyPtr* key) {
  key->reset();
  if (blob == nullptr || size != cf::kContainerSize) return kKeyWrongSize;
  key->reset(cf::LoadPrivateKey(blob));
  if (*key) return 0;
  // The loader gives no reason; decode a scratch copy to find it.
  auto* scratch = static_cast<cf::SigningKey*>(cf::HeapAllocate(sizeof(cf::SigningKey)));
  if (scratch == nullptr) return kKeyNotLoaded;
  std::memset(scratch, 0, sizeof *scratch);
  for (std::size_t i = 0; i < cf::kContainerSize; ++i)
    scratch->container[i] = static_cast<std::uint8_t>(blob[i] ^ cf::kScrambleByte);
  const std::int16_t status = cf::DecodeKeyContainer(scratch);
  cf::ReleaseSigningKey(scratch);
  return status != 0 ? status : kKeyNotLoaded;
}

SignFileStatus ResignData(cf::SigningKey* key, const Bytes& data, Bytes* out, bool force) {
  if (data.empty()) return SignFileStatus::kNoContent;
  if (data.size() > kLargestData) return SignFileStatus::kTooLarge;
  const auto length = static_cast<std::int32_t>(data.size());
  std::int32_t content = length;
  if (cf::ScanTrailer(data.data(), length, nullptr, nullptr, &content) != cf::kOk)
    return SignFileStatus::kNoContent;
  // The scan keeps one byte of content ahead of every record, so data made of
  // records alone ends up with its first record taken for the content.
  if (content == cf::kRecordSize && IsRecordShaped(data.data())) return SignFileStatus::kNoContent;

  const std::size_t first = static_cast<std::size_t>(content);
  ContentDigest digest;
  digest.Add(data.data(), first);
  Bytes trailer;
  const SignFileStatus status =
      ResignTrailer(key, digest, first, data.data() + first, data.size() - first, force, &trailer);
  if (status != SignFileStatus::kOk) return status;
  Bytes result(data.begin(), data.begin() + content);
  result.insert(result.end(), trailer.begin(), trailer.end());
  *out = std::move(result);
  return SignFileStatus::kOk;
}

SignFileStatus ResignTrailer(cf::SigningKey* key, ContentDigest& content,
                             std::uint64_t content_size, const std::uint8_t* trailer,
                             std::size_t trailer_size, bool force, Bytes* out) {
  TrailerPlan plan(key->holder_name);
  for (std::size_t end = trailer_size; end >= kRecord; end -= kRecord)
    plan.Take(trailer + end - kRecord);
  if (plan.TooMany()) return SignFileStatus::kTooManyRecords;
  if (content_size + plan.TrailerSize() > kLargestData) return SignFileStatus::kTooLarge;

  const cf::DigestContext& digest = content.Finish();
  if (!force && plan.Replaced() != nullptr && !MadeBy(key, digest, plan.Replaced()))
    return SignFileStatus::kForeignRecord;
  std::uint8_t record[cf::kRecordSize];
  if (!SignDigest(key, digest, record)) return SignFileStatus::kSignFailed;
  *out = plan.Trailer(record);
  return SignFileStatus::kOk;
}

SignFileResult SignFileWithKey(cf::SigningKey* key, const std::string& path,
                               const SignFileOptions& options) {
  SignFileResult result{SignFileStatus::kOk, 0, {}, false};
  const bool in_place = options.output.empty();
  // What cannot be written concerns the output, when there is one.
  auto fail = [&result, in_place](SignFileStatus status, std::string detail) {
    result.status = status;
    result.detail = std::move(detail);
    if (status == SignFileStatus::kWriteFailed || status == SignFileStatus::kSameFile ||
        status == SignFileStatus::kOutputExists)
      result.about_output = !in_place;
    return result;
  };
  // Through a symbolic link the file it names is signed, and the link stays.
  std::error_code ec;
  fs::path target = fs::canonical(fs::path(path), ec);
  if (ec) target = fs::path(path);
  // Opening a folder fails on Windows ("permission denied") and succeeds on
  // POSIX: name it the same way on both.
  if (fs::is_directory(target, ec)) return fail(SignFileStatus::kUnreadable, "is a folder");

  // The folder written in is opened once; in place, the file is opened in it
  // too, so that a folder swapped meanwhile cannot send the copy elsewhere.
  common::Writer writer;
  writer.committed = options.committed;
  const int prepared = common::PrepareWrite(in_place ? target.string() : options.output, &writer);
  if (!in_place && prepared == 0 && writer.target.exists) {
    // A link there counts as an existing output; renaming replaces the link.
    const common::WriteTarget& there = writer.target;
    common::FileId source_id;
    if (there.info.id.known && common::IdentifyPath(target.string(), &source_id) == 0 &&
        common::SameFile(source_id, there.info.id))
      return fail(SignFileStatus::kSameFile, "is the file to sign itself");
    if (there.kind == common::FileKind::kFolder)
      return fail(SignFileStatus::kWriteFailed, "is a folder");
    if (!options.replace_output) return fail(SignFileStatus::kOutputExists, "exists already");
    if (there.info.id.known && there.kind != common::FileKind::kRegular)
      return fail(SignFileStatus::kWriteFailed, common::kNotRegularWords);
  }
  if (!in_place && prepared == EISDIR) return fail(SignFileStatus::kWriteFailed, "is a folder");

  RunFile files;
  common::OpenOptions lock;
  lock.lock = true;
  int e = prepared;
  if (!in_place || e == 0) {
    e = in_place ? common::OpenForReading(&writer.folder, writer.name, lock, &files.file)
                 : common::OpenForReading(nullptr, target.string(), lock, &files.file);
  }
  if (e == common::kLockHeld) {
    return fail(SignFileStatus::kUnreadable,
                "is locked by another process; gave up waiting after " +
                    std::to_string((common::LockWaitMilliseconds() + 999) / 1000) + " s");
  }
  if (e != 0) return fail(SignFileStatus::kUnreadable, "cannot be opened: " + Words(e));
  const common::OpenedFile& source = files.file;
  if (source.info.kind == common::FileKind::kFolder)
    return fail(SignFileStatus::kUnreadable, common::kFolderWords);
  if (source.info.kind != common::FileKind::kRegular)
    return fail(SignFileStatus::kUnreadable, common::kNotRegularWords);
  const std::uint64_t size = source.info.size;
  if (size == 0) return fail(SignFileStatus::kNoContent, "is empty");
  if (size > kLargestData) return fail(SignFileStatus::kTooLarge, common::kTooLargeWords);

  const auto read_at = [&source](std::uint64_t at, void* buffer, std::size_t n,
                                 std::string* error) {
    bool shrank = false;
    const int r = common::ReadAt(source, at, buffer, n, &shrank);
    if (r == 0) return true;
    *error = shrank ? std::string(common::kShrankWords) : "cannot be read: " + Words(r);
    return false;
  };
  std::string error;
  // The trailer, from the end, as the scan of the memory path finds it: in
  // blocks of records, each record keeping one byte of content ahead of it.
  TrailerPlan plan(key->holder_name);
  std::uint64_t content = size;
  {
    Bytes blocks(static_cast<std::size_t>(kScanRecords) * kRecord);
    for (bool more = true; more && content > kRecord;) {
      const std::uint64_t count = std::min<std::uint64_t>(kScanRecords, (content - 1) / kRecord);
      const std::size_t n = static_cast<std::size_t>(count) * kRecord;
      if (!read_at(content - n, blocks.data(), n, &error))
        return fail(SignFileStatus::kUnreadable, error);
      for (std::size_t end = n; end != 0; end -= kRecord) {
        const std::uint8_t* record = blocks.data() + end - kRecord;
        if (!IsRecordShaped(record)) {
          more = false;
          break;
        }
        plan.Take(record);
        content -= kRecord;
      }
    }
  }
  std::uint8_t block[cf::kRecordSize];
  if (content == kRecord) {
    if (!read_at(0, block, kRecord, &error)) return fail(SignFileStatus::kUnreadable, error);
    if (IsRecordShaped(block))
      return fail(SignFileStatus::kNoContent, "has no content, only signature records");
  }
  if (plan.TooMany()) return fail(SignFileStatus::kTooManyRecords, TooManyWords());
  // Refused before anything is written: the result must stay readable.
  if (content + plan.TrailerSize() > kLargestData)
    return fail(SignFileStatus::kTooLarge, ResultTooLargeWords());

  // The temporary file is private from the start, and takes the file's owner
  // (in place) and its mode limited to the owner's bits before its first byte.
  if (prepared != 0) {
    return fail(SignFileStatus::kWriteFailed,
                "cannot create a temporary file in its folder: " + Words(prepared));
  }
  common::WriteRules rules;
  rules.replace = in_place || options.replace_output;
  rules.like = &source.info;
  rules.keep_owner = in_place;
  e = common::CreateTemporary(&writer, rules);
  if (e != 0) return fail(SignFileStatus::kWriteFailed, WriteWords(writer, e, in_place));

  ContentDigest digest;
  {
    Bytes piece(static_cast<std::size_t>(std::min<std::uint64_t>(content, kCopyPiece)));
    for (std::uint64_t at = 0; at < content;) {
      const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(content - at, kCopyPiece));
      if (!read_at(at, piece.data(), n, &error)) return fail(SignFileStatus::kUnreadable, error);
      digest.Add(piece.data(), n);
      e = common::WriteBytes(&writer, piece.data(), n);
      if (e != 0) return fail(SignFileStatus::kWriteFailed, WriteWords(writer, e, in_place));
      at += n;
      if (options.progress) options.progress(at, content);
    }
  }
  const cf::DigestContext& digested = digest.Finish();
  if (!options.force && plan.Replaced() != nullptr && !MadeBy(key, digested, plan.Replaced()))
    return fail(SignFileStatus::kForeignRecord, kForeignWords);
  std::uint8_t record[cf::kRecordSize];
  if (!SignDigest(key, digested, record))
    return fail(SignFileStatus::kSignFailed, "the signature could not be made");
  const Bytes trailer = plan.Trailer(record);
  e = common::WriteBytes(&writer, trailer.data(), trailer.size());
  if (e != 0) return fail(SignFileStatus::kWriteFailed, WriteWords(writer, e, in_place));

  // Another writer than a signing run may have changed the file meanwhile.
  std::uint64_t size_now = 0;
  if (common::CurrentSize(source, &size_now) != 0)
    return fail(SignFileStatus::kUnreadable, "cannot be read: " + Words(EIO));
  if (size_now < size) return fail(SignFileStatus::kUnreadable, common::kShrankWords);
  if (size_now > size) return fail(SignFileStatus::kUnreadable, common::kGrewWords);

  e = common::CommitWrite(&writer, &files.file);
  if (e != 0) return fail(SignFileStatus::kWriteFailed, WriteWords(writer, e, in_place));
  return result;
}

bool IsRecordShaped(const std::uint8_t* block) {
  return std::memcmp(block, cf::kOpeningMarker, sizeof cf::kOpeningMarker) == 0 &&
         std::memcmp(block + cf::kRecordSize - 2, cf::kClosingMarker, 2) == 0;
}

SignFileResult SignFile(const std::uint8_t* container, std::size_t size, const std::string& path,
                        const SignFileOptions& options) {
  SigningKeyPtr key;
  const std::int16_t reason = LoadSigningKey(container, size, &key);
  if (!key)
    return SignFileResult{SignFileStatus::kBadContainer, reason, "the key container is refused",
                          false};
  return SignFileWithKey(key.get(), path, options);
}

}  // namespace issuer
