// Key containers through the body of CF_PTOP (SignText): unscrambling, the
// issuer seal, the key cipher, the field checks and the date, then signing.
// Clock, date (2026-06-15) and system randomness are fixed, so a run repeats.
//
// Input: the first 313 bytes are the container (zero-padded when shorter,
// in a block of exactly 313 bytes), the rest is the text (zero-terminated in
// a block of its own size). Checked on every input:
//   - SignText succeeds exactly when DecodeKeyContainer accepts the container;
//   - the container is only read, and on failure the output is untouched;
//   - on success the output is the key id and 36 characters and AD AD (cut at
//     a zero byte of the key id), and when the container's label and holder
//     name are what a verifier loads, the text with the signature appended
//     verifies against a public key record made from the private value.
#include <cstdint>
#include <cstring>
#include <string>

#include "codec/encoding.h"
#include "core.h"
#include "frame/settings.h"
#include "fuzz_support.h"
#include "keys/key_format.h"
#include "keys/pubkey.h"
#include "mp/params.h"
#include "mp/schnorr.h"
#include "public_record.h"
#include "sign/record.h"
#include "sign/sign.h"
#include "sign/verify.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* input, std::size_t size) {
  cffuzz::FixSeams();
  const std::size_t kSize = cf::kContainerSize;
  cffuzz::ExactBuffer container(input, size, kSize);
  const cffuzz::Bytes copy(container.data(), container.data() + kSize);
  const std::uint8_t* text_bytes = size > kSize ? input + kSize : input;
  const std::size_t text_size = size > kSize ? size - kSize : 0;
  const auto text = cffuzz::ExactText(text_bytes, text_size);

  // What the loader makes of the container, decoded on the side.
  cf::SigningKey decoded;
  std::memset(&decoded, 0, sizeof decoded);
  for (std::size_t i = 0; i < kSize; ++i)
    decoded.container[i] = static_cast<std::uint8_t>(copy[i] ^ cf::kScrambleByte);
  const std::int16_t decode_status = cf::DecodeKeyContainer(&decoded);

  cffuzz::ExactBuffer out_block(nullptr, 0, cf::kDetachedTextSize + 1);
  std::memset(out_block.data(), 0xEE, out_block.size());
  char* out = reinterpret_cast<char*>(out_block.data());
  cffuzz::FixSeams();
  const int result = cf::SignText(container.data(), text.get(), &out);
  FUZZ_CHECK(std::memcmp(container.data(), copy.data(), kSize) == 0);
  FUZZ_CHECK(out == reinterpret_cast<char*>(out_block.data()));
  FUZZ_CHECK((result == 1) == (decode_status == 0));
  if (result != 1) {
    for (std::size_t i = 0; i < out_block.size(); ++i) FUZZ_CHECK(out_block.data()[i] == 0xEE);
    cf::SecureWipe(&decoded, sizeof decoded);
    return 0;
  }

  const std::size_t len = std::strlen(out);
  std::size_t id_len = 0;
  while (id_len < 22 && decoded.holder_name[id_len] != 0) ++id_len;
  FUZZ_CHECK(std::memcmp(out, decoded.holder_name, id_len) == 0);
  if (id_len < 22) {
    FUZZ_CHECK(len == id_len);
    cf::SecureWipe(&decoded, sizeof decoded);
    return 0;
  }
  FUZZ_CHECK(len == 60);
  FUZZ_CHECK(static_cast<std::uint8_t>(out[58]) == 0xAD &&
             static_cast<std::uint8_t>(out[59]) == 0xAD);
  std::uint8_t value[27];
  FUZZ_CHECK(cf::Base64Decode(out + 22, 36, value, sizeof value) == 27);

  // A verifier digests the fixed label and the loaded name zero-padded; the
  // signer digested the container's own. Where they agree the signature
  // must check out.
  std::size_t name_len = 128;
  while (name_len > 0 && decoded.holder_name[name_len - 1] == 0) --name_len;
  if (std::memcmp(decoded.issuer_label, cf::kIssuerLabel, 20) == 0 && name_len >= 23) {
    issuer::PublicNumbers numbers{};
    cf::SchnorrPublicNumbers(decoded.private_value, numbers.y[0], numbers.y[1], numbers.y[2]);
    const cffuzz::Bytes record = issuer::BinaryPublicRecord(
        std::string(reinterpret_cast<const char*>(decoded.holder_name), name_len), numbers);
    FUZZ_CHECK(!record.empty());
    const char* content = text.get()[0] != 0 ? text.get() : cf::DefaultText;
    cffuzz::Bytes data(content, content + std::strlen(content));
    data.insert(data.end(), cf::kOpeningMarker, cf::kOpeningMarker + 4);
    data.insert(data.end(), out, out + 60);
    const void* list[1] = {record.data()};
    std::int32_t content_length = -1;
    const cf::Status verified =
        cf::VerifySignedData(data.data(), static_cast<std::int32_t>(data.size()), &content_length,
                             false, list, 1, cf::kVerifyAnyKey);
    // A text that itself ends in record-shaped blocks moves the content's end.
    if (content_length == static_cast<std::int32_t>(std::strlen(content)))
      FUZZ_CHECK(verified == cf::kOk);
  }
  cf::SecureWipe(&decoded, sizeof decoded);
  return 0;
}
