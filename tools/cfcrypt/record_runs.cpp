#include "record_runs.h"

#include <cstring>

namespace cli {

void RecordRuns::Note(const std::uint8_t* bytes, std::size_t from, std::size_t length,
                      std::uint64_t base) {
  const std::size_t record = kSlots;
  // The closing marker's second byte of each candidate, at i.
  std::size_t i = from == 0 ? 1 : from;
  while (i < length) {
    const void* hit = std::memchr(bytes + i, cf::kClosingMarker[1], length - i);
    if (hit == nullptr) break;
    i = static_cast<std::size_t>(static_cast<const std::uint8_t*>(hit) - bytes);
    const std::uint64_t end = base + i + 1;
    if (bytes[i - 1] == cf::kClosingMarker[0] && end > record &&
        std::memcmp(bytes + i + 1 - record, cf::kOpeningMarker, 4) == 0) {
      const std::size_t slot = static_cast<std::size_t>(end % record);
      count_[slot] = end_[slot] + record == end ? count_[slot] + 1 : 1;
      end_[slot] = end;
    }
    ++i;
  }
}

std::uint64_t RecordRuns::EndingAt(std::uint64_t end) const {
  const std::size_t slot = static_cast<std::size_t>(end % kSlots);
  return end != 0 && end_[slot] == end ? count_[slot] : 0;
}

std::uint64_t RecordRuns::LongestOpen(std::uint64_t end) const {
  std::uint64_t longest = 0;
  for (std::size_t s = 0; s < kSlots; ++s) {
    if (end_[s] != 0 && end_[s] + kSlots > end && count_[s] > longest) longest = count_[s];
  }
  return longest;
}

}  // namespace cli
