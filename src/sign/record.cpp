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
  while ((!limited || found < capacity) && end - kRecordSize > 0) {
    const std::uint8_t* const rec = data + (end - kRecordSize);
    if (std::memcmp(rec, kOpeningMarker, sizeof kOpeningMarker) != 0) break;
    if (std::memcmp(rec + kClosingOffset, kClosingMarker, sizeof kClosingMarker) != 0) break;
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
