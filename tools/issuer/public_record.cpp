#include "public_record.h"

#include <cstring>

#include "codec/encoding.h"

namespace issuer {
namespace {

void PutLe(std::vector<std::uint8_t>* out, std::size_t at, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i)
    (*out)[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
}

}  // namespace

void FixRecordChecksum(std::vector<std::uint8_t>* record) {
  if (record->size() < 4) return;
  const std::uint32_t sum =
      cf::ByteSum(record->data() + 4, static_cast<std::uint32_t>(record->size() - 4));
  PutLe(record, 0, sum, 4);
}

std::vector<std::uint8_t> BinaryPublicRecord(const std::string& holder_name,
                                             const PublicNumbers& numbers, std::int32_t version,
                                             std::size_t numbers_bytes,
                                             const std::uint8_t* fourth) {
  const std::size_t n = holder_name.size();
  if (n < 23 || n > 128 || numbers_bytes > 256 || (numbers_bytes > 192 && fourth == nullptr))
    return {};
  std::vector<std::uint8_t> rec(12 + n + numbers_bytes, 0);
  PutLe(&rec, 4, static_cast<std::uint32_t>(rec.size()), 2);
  PutLe(&rec, 6, static_cast<std::uint32_t>(version), 4);
  PutLe(&rec, 10, static_cast<std::uint32_t>(n), 2);
  std::memcpy(rec.data() + 12, holder_name.data(), n);
  std::uint8_t all[256] = {};
  std::memcpy(all, numbers.y, 192);
  if (fourth != nullptr) std::memcpy(all + 192, fourth, 64);
  std::memcpy(rec.data() + 12 + n, all, numbers_bytes);
  FixRecordChecksum(&rec);
  return rec;
}

std::string TextPublicRecord(const std::vector<std::uint8_t>& binary, const char* tag) {
  const auto n = static_cast<std::uint32_t>(binary.size());
  std::string text(cf::Base64EncodedLength(n), '\0');
  const std::uint32_t written =
      cf::Base64Encode(binary.data(), n, text.data(), static_cast<std::uint32_t>(text.size()));
  text.resize(written);
  return std::string(tag, 4) + text;
}

}  // namespace issuer
