// Signature records at the end of data that goes by as a stream: the runs of
// record-shaped blocks (opening and closing marker, at least one byte before
// them) that end back to back, one run per position modulo the record size,
// so that whenever the stream ends, the records it ends with are known.
#pragma once

#include <cstddef>
#include <cstdint>

#include "sign/record.h"

namespace cli {

class RecordRuns {
 public:
  // Notes the blocks ending at each new position: bytes[0..length) is the
  // data from offset base on, of which bytes[from..length) came last; at
  // least 64 bytes before bytes[from] are there, or all the data from its
  // start (base 0).
  void Note(const std::uint8_t* bytes, std::size_t from, std::size_t length, std::uint64_t base);
  // Record-shaped blocks that end back to back at end (a position noted).
  std::uint64_t EndingAt(std::uint64_t end) const;
  // The most records a trailer that ends at end or later can take from the
  // bytes up to end: the longest run still open there.
  std::uint64_t LongestOpen(std::uint64_t end) const;

 private:
  static constexpr std::size_t kSlots = static_cast<std::size_t>(cf::kRecordSize);
  std::uint64_t end_[kSlots] = {};    // where each run's last block ended
  std::uint64_t count_[kSlots] = {};  // how many blocks it has
};

}  // namespace cli
