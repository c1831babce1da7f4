#include "keys/pubkey.h"

#include <cstring>

#include "codec/byte_order.h"
#include "codec/encoding.h"

namespace cf {

namespace {

constexpr std::size_t kTagSize = 4;
constexpr std::size_t kHeaderSize = 12;
constexpr std::size_t kNumberSize = 64;

static_assert(kHeaderSize + kHolderNameMax + 4 * kNumberSize == kPublicRecordMaxSize);
// The largest text decodes into exactly the largest record.
static_assert(3 * (kPublicTextMaxChars / 4) + kPublicTextMaxChars % 4 == kPublicRecordMaxSize);
static_assert(3 * ((kPublicTextMaxChars + 1) / 4) + (kPublicTextMaxChars + 1) % 4 >
              kPublicRecordMaxSize);

}  // namespace

std::int32_t FormTag(const void* record) noexcept {
  if (record == nullptr) return kErrArgument;
  const auto* p = static_cast<const std::uint8_t*>(record);
  if (p[0] != '0' || p[1] != '0' || p[2] != '0') return 0;
  if (p[3] == '1') return 1;
  if (p[3] == '2') return 2;
  return 0;
}

Status LoadPublicKey(PublicKey* key, const void* record, std::int32_t* length_out) noexcept {
  if (record == nullptr) return kErrArgument;
  const auto* rec = static_cast<const std::uint8_t*>(record);

  // The decoded text form lives here; bytes the text does not reach stay 0.
  std::uint8_t decoded[kPublicRecordMaxSize] = {};
  const std::int32_t form = FormTag(rec);
  if (form == 1 || form == 2) {
    // The character count runs to the first zero byte and is read as a
    // signed 16-bit number: 65,536 characters and more wrap around, and a
    // count that reads as negative is refused like one above the bound.
    const char* const text = reinterpret_cast<const char*>(rec + kTagSize);
    const auto m = static_cast<std::int16_t>(static_cast<std::uint16_t>(std::strlen(text)));
    if (m < 0 || m > kPublicTextMaxChars) return kErrKeyRecord;
    // 3 * floor(m / 4) + m % 4 <= 396 for every m <= 528, so the decoder
    // accepts the capacity; it stops early at a character outside the
    // alphabet. Characters past the record's length are decoded and ignored.
    (void)Base64Decode(text, static_cast<std::uint32_t>(m), decoded, sizeof decoded);
    rec = decoded;
  }

  const std::uint32_t length = Load16Le(rec + 4);
  if (length < static_cast<std::uint32_t>(kPublicRecordMinSize) ||
      length > static_cast<std::uint32_t>(kPublicRecordMaxSize)) {
    return kErrKeyRecord;
  }
  if (length_out != nullptr) *length_out = static_cast<std::int32_t>(length);

  if (ByteSum(rec + 4, length - 4) != Load32Le(rec)) return kErrKeyRecord;
  if (static_cast<std::int32_t>(Load32Le(rec + 6)) > 1) return kErrKeyVersion;

  const auto name_length = static_cast<std::int16_t>(Load16Le(rec + 10));
  if (name_length < kHolderNameMin || name_length > kHolderNameMax) return kErrKeyRecord;
  const auto n = static_cast<std::uint32_t>(name_length);
  // A name running past the end of the record is as malformed as a bad length.
  if (length < kHeaderSize + n) return kErrKeyRecord;

  if (key == nullptr) return kOk;

  std::memcpy(key->issuer_label, kIssuerLabel, sizeof kIssuerLabel);
  std::memcpy(key->holder_name, rec + kHeaderSize, n);
  key->holder_name[n] = 0;

  // Bytes of the record left for the numbers, from the end of the name on.
  std::uint32_t consumed = static_cast<std::uint32_t>(kHeaderSize) + n;
  for (std::uint8_t* number : key->public_numbers) {
    const std::uint32_t left = length - consumed;
    if (left == 0) break;
    const std::uint32_t take = left < kNumberSize ? left : static_cast<std::uint32_t>(kNumberSize);
    std::memcpy(number, rec + consumed, take);
    consumed += take;
  }
  return kOk;
}

}  // namespace cf
