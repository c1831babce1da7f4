// VerifyFile: a signed file verified in memory bounded by the read buffer. A
// file smaller than the buffer is read whole in one read; a larger one has
// its trailer read from the end, then its content streams through the digest
// one buffer at a time.
#include <cstring>

#include "digest/digest.h"
#include "frame/heap.h"
#include "platform/platform.h"
#include "sign/record.h"
#include "sign/verify.h"

namespace cf {

namespace {

// The most a trailer can take (20 records) and the byte before them, which
// must be content for the earliest record to count.
constexpr std::int32_t kTrailerRead = kMaxTrailerRecords * kRecordSize + 1;
constexpr std::int32_t kBufferBytes = kVerifyReadChunk + kTrailerRead;
static_assert(kVerifyReadChunk % kDigestMaxPiece == 0);

// Exactly size bytes at offset, or kErrAccess.
Status ReadExactly(FileHandle file, std::int64_t offset, std::uint8_t* buffer,
                   std::int32_t size) noexcept {
  std::int32_t got = 0;
  if (FileReadAt(file, offset, buffer, size, &got) != kOk) return kErrAccess;
  return got == size ? kOk : kErrAccess;
}

// Reads bytes 0..length-1 of the file through chunk, absorbing them into
// digest when one is given. Every read starts at a multiple of the piece
// size, so the digest sees the pieces DigestBuffer would cut.
Status StreamFromStart(FileHandle file, std::int32_t length, std::uint8_t* chunk,
                       DigestContext* digest, const VerifyProgress* progress,
                       std::int32_t size) noexcept {
  for (std::int32_t at = 0; at < length;) {
    const std::int32_t n = length - at < kVerifyReadChunk ? length - at : kVerifyReadChunk;
    const Status read = ReadExactly(file, at, chunk, n);
    if (read != kOk) return read;
    if (digest != nullptr) {
      for (std::int32_t off = 0; off < n; off += kDigestMaxPiece) {
        const std::int32_t piece = n - off < kDigestMaxPiece ? n - off : kDigestMaxPiece;
        DigestUpdate(digest, chunk + off, static_cast<std::int16_t>(piece));
      }
    }
    at += n;
    if (progress != nullptr && progress->report != nullptr)
      progress->report(progress->context, at, size);
  }
  return kOk;
}

// The file still ends where its size said: one byte left at size - 1 and
// none after it (none at all for an empty file). A file that grew or shrank
// while it was read fails here, or earlier on a short read.
Status CheckSizeUnchanged(FileHandle file, std::int32_t size, std::uint8_t* scratch) noexcept {
  std::int32_t got = 0;
  if (FileReadAt(file, size > 0 ? size - 1 : 0, scratch, 2, &got) != kOk) return kErrAccess;
  return got == (size > 0 ? 1 : 0) ? kOk : kErrAccess;
}

// Whether a file of size bytes is read whole, in one read of size + 1 bytes
// into a buffer of that size, rather than streamed through kBufferBytes.
constexpr bool ReadWhole(std::int32_t size) noexcept {
  return size < kBufferBytes;
}

// The check of a file that is read whole: one read of a byte more than its
// size, which delivers exactly size bytes only when the file still ends where
// its size said (fewer: it shrank; one more: it grew). A read that comes up
// short is carried on to the end of the file before the file is judged, so
// that only a file that really shrank fails for it. Then VerifySignedData
// over those bytes decides, as it would for the same bytes in memory.
Status VerifyWholeFile(FileHandle file, std::int32_t size, std::uint8_t* buffer,
                       bool use_builtin_key, const void* const* key_list, std::int32_t key_count,
                       std::int32_t mode, std::int32_t* content_length_out) noexcept {
  std::int32_t got = 0;
  if (FileReadFromStart(file, buffer, size + 1, &got) != kOk) return kErrAccess;
  if (got < size) {
    std::int32_t more = 0;
    if (FileReadAt(file, got, buffer + got, size + 1 - got, &more) != kOk) return kErrAccess;
    got += more;
  }
  if (got != size) return kErrAccess;
  return VerifySignedData(buffer, size, content_length_out, use_builtin_key, key_list, key_count,
                          mode);
}

// The whole check of an open file of the given size with buffer (of
// kBufferBytes) to read through; the caller closes the file and releases the
// buffer.
Status VerifyOpenFile(FileHandle file, std::int32_t size, std::uint8_t* buffer,
                      bool use_builtin_key, const void* const* key_list, std::int32_t key_count,
                      std::int32_t mode, std::int32_t* content_length_out,
                      const VerifyProgress* progress) noexcept {
  std::uint8_t* const chunk = buffer;
  std::uint8_t* const tail = buffer + kVerifyReadChunk;

  // The trailer first. Scanning the last kTrailerRead bytes finds exactly the
  // records a scan of the whole file would, since it stops after 20.
  const std::int32_t tail_length = size < kTrailerRead ? size : kTrailerRead;
  const std::int32_t tail_start = size - tail_length;
  Status status = ReadExactly(file, tail_start, tail, tail_length);
  if (status != kOk) return status;
  const std::uint8_t* records[kMaxTrailerRecords] = {};
  std::int32_t record_count = 0;
  std::int32_t content_length = 0;
  if (tail_length > 0) {
    record_count = kMaxTrailerRecords;
    std::int32_t content_in_tail = 0;
    status = ScanTrailer(tail, tail_length, records, &record_count, &content_in_tail);
    if (status != kOk) return status;
    content_length = tail_start + content_in_tail;
  }

  // Then the content, digested as DigestBuffer digests it, when there is
  // something to check it against; otherwise the bytes before the trailer
  // are still read, so that an unreadable file says so first.
  const bool keys_valid = VerifyKeyArgumentsValid(use_builtin_key, key_list, key_count);
  const bool to_check = record_count > 0 && keys_valid;
  DigestContext content_digest;
  DigestStart(&content_digest);
  status = StreamFromStart(file, to_check ? content_length : tail_start, chunk,
                           to_check ? &content_digest : nullptr, progress, size);
  if (status != kOk) return status;
  status = CheckSizeUnchanged(file, size, chunk);
  if (status != kOk) return status;

  // From here on, what VerifySignedData decides over the same bytes.
  if (size == 0 || !keys_valid) return kErrArgument;
  if (record_count == 0) return kErrNoRecord;
  if (content_length_out != nullptr) *content_length_out = content_length;
  DigestFinal(&content_digest);
  content_digest.flags |= kDigestFinishedFlag;
  return VerifyDigestedContent(content_digest, records, record_count, use_builtin_key, key_list,
                               key_count, mode);
}

}  // namespace

Status VerifyFileWith(const char* path, bool use_builtin_key, const void* const* key_list,
                      std::int32_t key_count, std::int32_t mode, std::int32_t* content_length_out,
                      const VerifyProgress* progress) noexcept {
  if (path == nullptr) return kErrArgument;
  FileHandle file = kInvalidFile;
  std::int64_t file_size = 0;
  Status status = FileOpenRead(path, &file, &file_size);
  if (status != kOk) return status;
  // Files of 2 GiB and more are refused here rather than read in part.
  if (file_size < 0 || file_size > 0x7FFFFFFF) status = kErrAccess;
  if (status == kOk) {
    const auto size = static_cast<std::int32_t>(file_size);
    const bool whole = ReadWhole(size);
    const std::int32_t buffer_bytes = whole ? size + 1 : kBufferBytes;
    auto* const buffer = static_cast<std::uint8_t*>(g_alloc_hooks.allocate(buffer_bytes));
    if (buffer == nullptr) {
      status = kErrNoMemory;
    } else {
      status = whole ? VerifyWholeFile(file, size, buffer, use_builtin_key, key_list, key_count,
                                       mode, content_length_out)
                     : VerifyOpenFile(file, size, buffer, use_builtin_key, key_list, key_count,
                                      mode, content_length_out, progress);
      g_alloc_hooks.release(buffer);
    }
  }
  FileClose(file);
  return status;
}

Status VerifyFile(const char* path, const void* const* key_list, std::int32_t key_count,
                  std::int32_t mode) noexcept {
  return VerifyFileWith(path, true, key_list, key_count, mode, nullptr);
}

}  // namespace cf
