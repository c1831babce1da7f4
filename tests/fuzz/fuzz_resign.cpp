// Re-signing signed data in memory (the issuer's ResignData, the heart of
// sign-file) with the development key, loaded afresh for every input with
// fixed randomness so that a run repeats.
//
// The input is the data. When the re-signing succeeds:
//   - the result verifies against the built-in key;
//   - its content (the bytes before the trailer, found without a limit) is
//     the input's content, byte for byte;
//   - its trailer holds exactly one record of the key, and the other keys'
//     records in their order, unchanged;
//   - signing the result again gives data of the same size that verifies.
// A refusal is one of the reasons the data itself gives.
#include <cstdint>
#include <cstring>
#include <vector>

#include "core.h"
#include "fuzz_support.h"
#include "sign/record.h"
#include "sign/verify.h"
#include "sign_file.h"

#ifndef CF_DEVKEYS_DIR
#error "CF_DEVKEYS_DIR must name the devkeys folder"
#endif

namespace {

using cffuzz::Bytes;

const Bytes& DevContainer() {
  static const Bytes blob = cffuzz::ReadFileBytes(CF_DEVKEYS_DIR "/dev.key");
  FUZZ_CHECK(blob.size() == 313);
  return blob;
}

bool Shaped(const std::uint8_t* p) {
  return std::memcmp(p, cf::kOpeningMarker, 4) == 0 &&
         std::memcmp(p + 62, cf::kClosingMarker, 2) == 0;
}

// Content length without a limit on the records.
std::size_t ContentOf(const Bytes& d) {
  std::size_t end = d.size();
  while (end >= 65 && Shaped(d.data() + end - 64)) end -= 64;
  return end;
}

// The records of the trailer whose key id is not id, first to last.
std::vector<Bytes> Others(const Bytes& d, std::size_t content, const std::uint8_t* id) {
  std::vector<Bytes> out;
  for (std::size_t at = content; at + 64 <= d.size(); at += 64) {
    if (std::memcmp(d.data() + at + 4, id, 22) != 0)
      out.emplace_back(d.begin() + at, d.begin() + at + 64);
  }
  return out;
}

std::size_t CountOf(const Bytes& d, std::size_t content, const std::uint8_t* id) {
  std::size_t n = 0;
  for (std::size_t at = content; at + 64 <= d.size(); at += 64)
    n += std::memcmp(d.data() + at + 4, id, 22) == 0;
  return n;
}

cf::Status VerifyBuiltin(const Bytes& d) {
  return cf::VerifySignedData(d.data(), static_cast<std::int32_t>(d.size()), nullptr, true, nullptr,
                              0, cf::kVerifyAnyKey);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* input, std::size_t size) {
  cffuzz::FixSeams();
  issuer::SigningKeyPtr key;
  FUZZ_CHECK(issuer::LoadSigningKey(DevContainer().data(), DevContainer().size(), &key) == 0);
  const std::uint8_t* id = key->holder_name;

  const Bytes data(input, input + size);
  Bytes out = {0x42};
  const issuer::SignFileStatus status = issuer::ResignData(key.get(), data, &out);
  const std::size_t content = ContentOf(data);
  if (status != issuer::SignFileStatus::kOk) {
    FUZZ_CHECK(out == Bytes{0x42});
    if (status == issuer::SignFileStatus::kNoContent) {
      FUZZ_CHECK(data.empty() || (content == 64 && Shaped(data.data())));
    } else {
      FUZZ_CHECK(status == issuer::SignFileStatus::kTooManyRecords);
      FUZZ_CHECK(Others(data, content, id).size() + 1 > 20);
    }
    return 0;
  }
  FUZZ_CHECK(!data.empty());
  FUZZ_CHECK(VerifyBuiltin(out) == cf::kOk);
  FUZZ_CHECK(ContentOf(out) == content);
  FUZZ_CHECK(std::memcmp(out.data(), data.data(), content) == 0);
  FUZZ_CHECK((out.size() - content) % 64 == 0);
  FUZZ_CHECK(CountOf(out, content, id) == 1);
  FUZZ_CHECK(Others(out, content, id) == Others(data, content, id));

  Bytes again;
  FUZZ_CHECK(issuer::ResignData(key.get(), out, &again) == issuer::SignFileStatus::kOk);
  FUZZ_CHECK(again.size() == out.size());
  FUZZ_CHECK(VerifyBuiltin(again) == cf::kOk);
  return 0;
}
