#include "sign/record.h"

#include <cstring>

#include "codec/encoding.h"

namespace cf {

namespace {

constexpr std::size_t kTextOffset = offsetof(SignatureRecord, signature_text);
constexpr std::size_t kClosingOffset = offsetof(SignatureRecord, closing_marker);
constexpr std::size_t kKeyIdOffset = offsetof(SignatureRecord, key_id);
// Room for the decoded text: 36 characters give at most 27 bytes, and the
// decoder asks for 3*floor(36/4) = 27; the two spare bytes stay zero.
constexpr std::uint32_t kDecodeRoom = 29;

static_assert(Base64EncodedLength(kSignatureValueSize) == kSignatureTextSize);

}  // namespace

bool IsRecordShaped(const std::uint8_t* block) noexcept {
  return std::memcmp(block, kOpeningMarker, sizeof kOpeningMarker) == 0 &&
         std::memcmp(block + kClosingOffset, kClosingMarker, sizeof kClosingMarker) == 0;
}

Status ScanTrailer(const std::uint8_t* data, std::int32_t length, const std::uint8_t** positions,
                   std::int32_t* slots, std::int32_t* content_length) noexcept {
  if (data == nullptr || length <= 0) return kErrArgument;
  if ((positions == nullptr) != (slots == nullptr)) return kErrArgument;
  const bool limited = slots != nullptr;
  const std::int32_t capacity = limited ? *slots : 0;
  std::int32_t found = 0;
  if (limited) *slots = 0;
  // end is the offset just past the candidate record; the candidate starts at
  // end - 64, which must leave at least one byte of content before it.
  std::int32_t end = length;
  while ((!limited || found < capacity) && LeavesContent(end)) {
    const std::uint8_t* const rec = data + (end - kRecordSize);
    if (!IsRecordShaped(rec)) break;
    if (content_length != nullptr) *content_length = end - kRecordSize;
    if (limited) {
      positions[found] = rec;
      ++found;
      *slots = found;
    }
    end -= kRecordSize;
  }
  return kOk;
}

void NoteRecordRuns(RecordRuns* runs, const std::uint8_t* bytes, std::size_t from,
                    std::size_t length, std::uint64_t base) noexcept {
  constexpr auto kRecord = static_cast<std::size_t>(kRecordSize);
  // Candidates are found by the last byte of their closing marker, at i.
  std::size_t i = from == 0 ? 1 : from;
  while (i < length) {
    const void* hit = std::memchr(bytes + i, kClosingMarker[1], length - i);
    if (hit == nullptr) break;
    i = static_cast<std::size_t>(static_cast<const std::uint8_t*>(hit) - bytes);
    const std::uint64_t end = base + i + 1;
    if (LeavesContent(static_cast<std::int64_t>(end)) && IsRecordShaped(bytes + i + 1 - kRecord)) {
      const auto slot = static_cast<std::size_t>(end % kRecord);
      runs->count[slot] = runs->end[slot] + kRecord == end ? runs->count[slot] + 1 : 1;
      runs->end[slot] = end;
    }
    ++i;
  }
}

std::uint64_t RecordsEndingAt(const RecordRuns& runs, std::uint64_t end) noexcept {
  const auto slot = static_cast<std::size_t>(end % static_cast<std::uint64_t>(kRecordSize));
  return end != 0 && runs.end[slot] == end ? runs.count[slot] : 0;
}

std::uint64_t LongestOpenRun(const RecordRuns& runs, std::uint64_t end) noexcept {
  std::uint64_t longest = 0;
  for (std::size_t s = 0; s < static_cast<std::size_t>(kRecordSize); ++s) {
    if (runs.end[s] != 0 && runs.end[s] + static_cast<std::uint64_t>(kRecordSize) > end &&
        runs.count[s] > longest)
      longest = runs.count[s];
  }
  return longest;
}

Status WriteSignatureRecord(std::uint8_t* dest, const std::uint8_t* holder_name,
                            const std::uint8_t s[18], const std::uint8_t e[9],
                            std::int32_t* record_length) noexcept {
  if (dest == nullptr || holder_name == nullptr || s == nullptr || e == nullptr) {
    return kErrArgument;
  }
  std::memcpy(dest, kOpeningMarker, sizeof kOpeningMarker);
  std::memcpy(dest + kKeyIdOffset, holder_name, kKeyIdSize);
  std::uint8_t value[kSignatureValueSize];
  std::memcpy(value, s, 18);
  std::memcpy(value + 18, e, 9);
  char* const text = reinterpret_cast<char*>(dest + kTextOffset);
  if (Base64Encode(value, kSignatureValueSize, text, kSignatureTextSize) !=
      static_cast<std::uint32_t>(kSignatureTextSize)) {
    return kErrEncode;
  }
  std::memcpy(dest + kClosingOffset, kClosingMarker, sizeof kClosingMarker);
  if (record_length != nullptr) *record_length = kRecordSize;
  return kOk;
}

std::uint32_t ReadSignatureValue(const std::uint8_t* record, std::uint8_t s[18],
                                 std::uint8_t e[9]) noexcept {
  if (record == nullptr || s == nullptr || e == nullptr) return 0;
  std::uint8_t value[kDecodeRoom] = {};
  const std::uint32_t n = Base64Decode(reinterpret_cast<const char*>(record + kTextOffset),
                                       kSignatureTextSize, value, kDecodeRoom);
  std::memcpy(s, value, 18);
  std::memcpy(e, value + 18, 9);
  return n;
}

}  // namespace cf
