/*
 * Checks signatures over data of which only the tail is kept. Feed digests what can no longer
 * belong to the trailer, Finish splits the held tail into content and records and closes the
 * digest, and Check only reads those results, so it can run again with other keys. Finish is
 * called once, after the last Feed, and records_ then depends on buffer_ staying as it is.
 */
#include "formats/signed_stream.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "files/files.h"
#include "output/diagnostics.h"
#include "sign/verify.h"

namespace cli {

// Each round of Feed starts with at most kHold bytes held and adds at most kPiece, so the copy
// always fits.
SignedStream::SignedStream() : buffer_(kHold + kPiece) {
  cf::DigestStart(&digest_);
}

void SignedStream::Feed(const std::uint8_t* p, std::size_t n) {
  while (n != 0) {
    const std::size_t take = n < kPiece ? n : kPiece;
    std::memcpy(buffer_.data() + held_, p, take);
    const std::size_t old_held = held_;
    held_ += take;
    size_ += take;
    // Runs before the memmove below shifts the bytes; size_ already counts this piece, so size_ -
    // held_ is the stream position of buffer_[0].
    cf::NoteRecordRuns(&runs_, buffer_.data(), old_held, held_, size_ - held_);
    // Everything but the last kHold bytes is content for sure.
    if (held_ > kHold) {
      const std::size_t out = held_ - kHold;
      for (std::size_t off = 0; off < out;) {
        // DigestUpdate takes a 16-bit length, hence the pieces.
        const std::size_t piece = out - off < static_cast<std::size_t>(cf::kDigestMaxPiece)
                                      ? out - off
                                      : static_cast<std::size_t>(cf::kDigestMaxPiece);
        cf::DigestUpdate(&digest_, buffer_.data() + off, static_cast<std::int16_t>(piece));
        off += piece;
      }
      std::memmove(buffer_.data(), buffer_.data() + out, kHold);
      held_ = kHold;
    }
    p += take;
    n -= take;
  }
}

void SignedStream::Finish() {
  record_count_ = 0;
  content_length_ = 0;
  // Empty data leaves the digest unfinished; Check refuses it by size_ before using the digest.
  if (held_ == 0) return;
  // Goes in as the room in records_ and comes back as the number found.
  record_count_ = cf::kMaxTrailerRecords;
  std::int32_t content_in_tail = static_cast<std::int32_t>(held_);
  cf::ScanTrailer(buffer_.data(), static_cast<std::int32_t>(held_), records_, &record_count_,
                  &content_in_tail);
  // With 5000 bytes already digested and 1 content byte in the tail, the content length is 5001.
  // It fits 32 bits within the limit StreamInputFile keeps.
  const std::uint64_t tail_start = size_ - held_;
  content_length_ =
      static_cast<std::int32_t>(tail_start + static_cast<std::uint64_t>(content_in_tail));
  for (std::int32_t off = 0; off < content_in_tail;) {
    const std::int32_t piece =
        content_in_tail - off < cf::kDigestMaxPiece ? content_in_tail - off : cf::kDigestMaxPiece;
    cf::DigestUpdate(&digest_, buffer_.data() + off, static_cast<std::int16_t>(piece));
    off += piece;
  }
  cf::DigestFinal(&digest_);
  digest_.flags |= cf::kDigestFinishedFlag;
}

std::int32_t SignedStream::Check(bool use_builtin_key, const void* const* key_list,
                                 std::int32_t key_count, std::int32_t mode,
                                 std::int32_t* content_length_out) const {
  if (size_ == 0 || !cf::VerifyKeyArgumentsValid(use_builtin_key, key_list, key_count))
    return cf::kErrArgument;
  if (record_count_ == 0) return cf::kErrNoRecord;
  // Left untouched on the errors above, which is how CheckData knows that no trailer was found.
  if (content_length_out != nullptr) *content_length_out = content_length_;
  return cf::VerifyDigestedContent(digest_, records_, record_count_, use_builtin_key, key_list,
                                   key_count, mode);
}

std::uint64_t SignedStream::records_at_end() const {
  return cf::RecordsEndingAt(runs_, size_);
}

bool StreamInputFile(const std::string& path, const std::string& role, SignedStream* stream) {
  constexpr std::uint64_t kLimit = 0x7FFFFFFFu;
  InputFile in;
  if (!OpenInput(path, role, false, &in)) return false;
  std::vector<std::uint8_t> chunk(1u << 16);
  std::uint64_t total = 0;
  for (;;) {
    std::size_t want = chunk.size();
    // Asks for up to one byte past the limit, so that data of exactly kLimit bytes passes and a
    // single byte more is noticed.
    if (total + want > kLimit + 1) want = static_cast<std::size_t>(kLimit + 1 - total);
    const std::size_t got = want == 0 ? 0 : std::fread(chunk.data(), 1, want, in.file);
    total += got;
    if (total > kLimit) {
      Error(role, path,
            "holds more than " + std::to_string(kLimit) + " bytes; " + common::kTooLargeWords);
      return false;
    }
    stream->Feed(chunk.data(), got);
    if (got < want || want == 0) {
      if (std::ferror(in.file)) {
        Error(role, path, DescribeErrno(errno == 0 ? EIO : errno));
        return false;
      }
      // A regular file that ends before its size at opening was cut short meanwhile.
      if (in.regular && total < in.size) {
        Error(role, path, kShrankWords);
        return false;
      }
      return true;
    }
  }
}

}  // namespace cli
