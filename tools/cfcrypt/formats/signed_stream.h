// Signed data that arrives as a stream (standard input, a text file), checked
// without holding it: the bytes stream through the content digest, and only
// the most a trailer can take (20 records and the byte before them) is held
// back until the end shows where the content stops. What the check then
// decides is what VerifySignedData decides over the same bytes in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "digest/digest.h"
#include "sign/record.h"

namespace cli {

class SignedStream {
 public:
  SignedStream();
  SignedStream(const SignedStream&) = delete;
  SignedStream& operator=(const SignedStream&) = delete;

  // The next n bytes of the data.
  void Feed(const std::uint8_t* p, std::size_t n);
  // After the last Feed: finds the trailer and finishes the content digest.
  void Finish();

  // After Finish: the status VerifySignedData gives for these bytes with the
  // same keys and mode, and the content length it reports (when it gets
  // that far).
  std::int32_t Check(bool use_builtin_key, const void* const* key_list, std::int32_t key_count,
                     std::int32_t mode, std::int32_t* content_length_out) const;

  std::uint64_t size() const { return size_; }
  // Signature records the data ends with, however many: the trailer and,
  // beyond the 20 that verifiers read, the record-shaped blocks further back.
  std::uint64_t records_at_end() const;

 private:
  static constexpr std::size_t kHold =
      static_cast<std::size_t>(cf::kMaxTrailerRecords) * cf::kRecordSize + 1;
  static constexpr std::size_t kPiece = 1u << 20;
  std::vector<std::uint8_t> buffer_;  // the held bytes, then room for a piece
  std::size_t held_ = 0;
  std::uint64_t size_ = 0;  // bytes fed so far
  cf::DigestContext digest_;
  cf::RecordRuns runs_ = {};  // the records the data ends with, as it goes by
  // After Finish:
  const std::uint8_t* records_[cf::kMaxTrailerRecords] = {};
  std::int32_t record_count_ = 0;
  std::int32_t content_length_ = 0;
};

// Reads the file at path ("-": standard input) through stream, refusing what
// ReadWholeFile refuses, with the same words (role and path name the file);
// false after printing the error.
bool StreamInputFile(const std::string& path, const std::string& role, SignedStream* stream);

}  // namespace cli
