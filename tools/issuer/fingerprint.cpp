#include "fingerprint.h"

#include <cstring>

#include "digest/digest.h"

namespace issuer {

std::string Fingerprint(const PublicNumbers& numbers) {
  constexpr std::size_t kLabel = sizeof kFingerprintLabel - 1;
  std::uint8_t input[kLabel + sizeof numbers.y] = {};
  std::memcpy(input, kFingerprintLabel, kLabel);
  std::memcpy(input + kLabel, numbers.y, sizeof numbers.y);
  cf::DigestContext ctx;
  std::memset(&ctx, 0, sizeof ctx);
  cf::DigestBuffer(&ctx, input, static_cast<std::int32_t>(sizeof input));
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text;
  for (std::size_t i = 0; i < 16; ++i) {
    if (i != 0 && i % 2 == 0) text += ' ';
    text += kDigits[ctx.digest[i] >> 4];
    text += kDigits[ctx.digest[i] & 15];
  }
  return text;
}

std::string RecordFingerprint(const std::uint8_t* record, std::size_t size) {
  if (size < 12) return {};
  const auto name = static_cast<std::int16_t>(record[10] | (record[11] << 8));
  if (name < 0 || 12 + static_cast<std::size_t>(name) > size) return {};
  PublicNumbers numbers = {};
  const std::size_t from = 12 + static_cast<std::size_t>(name);
  std::size_t n = size - from;
  if (n > sizeof numbers.y) n = sizeof numbers.y;
  std::memcpy(numbers.y, record + from, n);
  return Fingerprint(numbers);
}

}  // namespace issuer
