/*
 * Hashes a fixed label and a key's public numbers, and prints the first 16 digest bytes as text.
 * Fingerprint chains the two steps; RecordFingerprint first cuts the numbers out of a binary
 * record and then takes the same path.
 */
#include "fingerprint.h"

#include <cstring>

#include "digest/digest.h"

namespace issuer {

void FingerprintBytes(const PublicNumbers& numbers, std::uint8_t out[16]) {
  // The label's terminating zero is not hashed, so the input is 24 + 192 = 216 bytes.
  constexpr std::size_t kLabel = sizeof kFingerprintLabel - 1;
  std::uint8_t input[kLabel + sizeof numbers.y] = {};
  std::memcpy(input, kFingerprintLabel, kLabel);
  std::memcpy(input + kLabel, numbers.y, sizeof numbers.y);
  cf::DigestContext ctx;
  std::memset(&ctx, 0, sizeof ctx);
  cf::DigestBuffer(&ctx, input, static_cast<std::int32_t>(sizeof input));
  std::memcpy(out, ctx.digest, 16);
}

std::string FingerprintText(const std::uint8_t bytes[16]) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text;
  for (std::size_t i = 0; i < 16; ++i) {
    if (i != 0 && i % 2 == 0) text += ' ';
    text += kDigits[bytes[i] >> 4];
    text += kDigits[bytes[i] & 15];
  }
  return text;
}

std::string Fingerprint(const PublicNumbers& numbers) {
  std::uint8_t bytes[16];
  FingerprintBytes(numbers, bytes);
  return FingerprintText(bytes);
}

std::string RecordFingerprint(const std::uint8_t* record, std::size_t size) {
  if (size < 12) return {};
  // Read as signed: a length of 0x8000 or more turns negative and is refused below.
  const auto name = static_cast<std::int16_t>(record[10] | (record[11] << 8));
  if (name < 0 || 12 + static_cast<std::size_t>(name) > size) return {};
  PublicNumbers numbers = {};
  const std::size_t from = 12 + static_cast<std::size_t>(name);
  std::size_t n = size - from;
  // Bytes after the numbers are ignored; a short record leaves the rest zero.
  if (n > sizeof numbers.y) n = sizeof numbers.y;
  std::memcpy(numbers.y, record + from, n);
  return Fingerprint(numbers);
}

}  // namespace issuer
