// Public key records, binary and text form, through LoadPublicKeyRecord.
//
// The input is the record. A text form gets its zero byte appended; a binary
// form is padded with zeros to the bytes the loader may read (6, or the length
// field when that is in range), and no further, so any read beyond is caught.
// The loader's decision and what it writes are checked against a model of the
// record written here from the format alone:
//   - refused: the context is byte for byte as it was;
//   - accepted: the label is the fixed one, the name and one zero byte follow,
//     the numbers' bytes lie back to back from the start of public_numbers
//     (four numbers at most: a record may run on past them),
//     and every other byte of the context is as it was;
//   - the check without a context gives the same status;
//   - a binary record that loads loads the same behind either text tag.
#include <cstdint>
#include <cstring>
#include <string>

#include "codec/encoding.h"
#include "core.h"
#include "fuzz_support.h"
#include "keys/pubkey.h"
#include "sign/verify.h"

namespace {

using cffuzz::Bytes;

std::uint32_t Le16(const std::uint8_t* p) {
  return p[0] | (static_cast<std::uint32_t>(p[1]) << 8);
}
std::uint32_t Le32(const std::uint8_t* p) {
  return Le16(p) | (Le16(p + 2) << 16);
}

struct Expected {
  cf::Status status = cf::kOk;
  std::int32_t length = -1;  // what length_out receives, -1 for nothing
  std::uint8_t binary[cf::kPublicRecordMaxSize + 6] = {};
};

bool InAlphabet(std::uint8_t c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '+' ||
         c == '/';
}
unsigned Value(std::uint8_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  if (c >= 'a' && c <= 'z') return c - 'a' + 36;
  return c == '+' ? 62 : 63;
}

// The binary record a buffer stands for, and the loader's verdict on it.
Expected Model(const std::uint8_t* rec, std::size_t readable) {
  Expected x;
  const bool text =
      readable >= 4 && (std::memcmp(rec, "0001", 4) == 0 || std::memcmp(rec, "0002", 4) == 0);
  if (text) {
    std::size_t m = 0;
    while (4 + m < readable && rec[4 + m] != 0) ++m;
    // The count is a signed 16-bit number: it wraps at 65,536 characters.
    const std::int32_t count = static_cast<std::int16_t>(static_cast<std::uint16_t>(m));
    if (count < 0 || count > 528) {
      x.status = cf::kErrKeyRecord;
      return x;
    }
    // Bit by bit, least significant first, up to the first stranger.
    std::size_t bit = 0;
    for (std::size_t i = 0; i < static_cast<std::size_t>(count) && InAlphabet(rec[4 + i]); ++i) {
      const unsigned v = Value(rec[4 + i]);
      for (unsigned j = 0; j < 6; ++j, ++bit) {
        if ((v >> j) & 1u)
          x.binary[bit / 8] = static_cast<std::uint8_t>(x.binary[bit / 8] | (1u << (bit % 8)));
      }
    }
    // Bits of an unfinished byte are not part of the record.
    if (bit % 8 != 0) x.binary[bit / 8] = 0;
  } else {
    std::memcpy(x.binary, rec, readable < sizeof x.binary ? readable : sizeof x.binary);
  }
  const std::uint8_t* b = x.binary;
  const std::uint32_t length = Le16(b + 4);
  if (length < 35 || length > 396) {
    x.status = cf::kErrKeyRecord;
    return x;
  }
  x.length = static_cast<std::int32_t>(length);
  std::uint32_t sum = 0;
  for (std::uint32_t i = 4; i < length; ++i) sum += b[i];
  if (sum != Le32(b)) {
    x.status = cf::kErrKeyRecord;
  } else if (static_cast<std::int32_t>(Le32(b + 6)) > 1) {
    x.status = cf::kErrKeyVersion;
  } else {
    const auto n = static_cast<std::int16_t>(Le16(b + 10));
    if (n < 23 || n > 128 || 12u + static_cast<std::uint32_t>(n) > length)
      x.status = cf::kErrKeyRecord;
  }
  return x;
}

void Fill(cf::VerifyContext* ctx, std::uint8_t seed) {
  auto* p = reinterpret_cast<std::uint8_t*>(ctx);
  for (std::size_t i = 0; i < sizeof *ctx; ++i) p[i] = static_cast<std::uint8_t>(seed + i * 7);
}

// Loads record into a patterned context and checks it against the model.
void CheckLoad(const void* record, const Expected& want, const cf::VerifyContext& before) {
  cf::VerifyContext ctx = before;
  std::int32_t length = -1;
  const cf::Status got = cf::LoadPublicKeyRecord(&ctx, record, &length);
  FUZZ_CHECK(got == want.status);
  FUZZ_CHECK(length == want.length);
  std::int32_t length2 = -1;
  FUZZ_CHECK(cf::LoadPublicKeyRecord(nullptr, record, &length2) == got);
  FUZZ_CHECK(length2 == length);
  if (got != cf::kOk) {
    FUZZ_CHECK(std::memcmp(&ctx, &before, sizeof ctx) == 0);
    return;
  }
  cf::VerifyContext expect = before;
  std::memcpy(expect.issuer_label, cf::kIssuerLabel, sizeof expect.issuer_label);
  const std::uint8_t* b = want.binary;
  const auto n = static_cast<std::size_t>(Le16(b + 10));
  std::memcpy(expect.holder_name, b + 12, n);
  expect.holder_name[n] = 0;
  // Four numbers at most; bytes of a record beyond them are not read.
  std::size_t numbers = static_cast<std::size_t>(want.length) - 12 - n;
  if (numbers > sizeof expect.public_numbers) numbers = sizeof expect.public_numbers;
  std::memcpy(&expect.public_numbers[0][0], b + 12 + n, numbers);
  FUZZ_CHECK(std::memcmp(&ctx, &expect, sizeof ctx) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  cf::VerifyContext before;
  Fill(&before, size == 0 ? 0 : data[0]);

  const bool text =
      size >= 4 && (std::memcmp(data, "0001", 4) == 0 || std::memcmp(data, "0002", 4) == 0);
  if (text) {
    // The text ends at its zero byte: the loader may read that far and no further.
    cffuzz::ExactBuffer rec(data, size, size + 1);
    CheckLoad(rec.data(), Model(rec.data(), rec.size()), before);
    return 0;
  }

  std::size_t readable = size < 6 ? 6 : size;
  std::uint8_t head[6] = {};
  std::memcpy(head, data, size < 6 ? size : 6);
  const std::uint32_t length = Le16(head + 4);
  if (length >= 35 && length <= 396 && readable < length) readable = length;
  cffuzz::ExactBuffer rec(data, size, readable);
  const Expected want = Model(rec.data(), rec.size());
  CheckLoad(rec.data(), want, before);

  // The same record behind either tag of the text form.
  if (want.status == cf::kOk) {
    char text_form[4 + 528 + 1] = {};
    const auto n = static_cast<std::uint32_t>(want.length);
    const std::uint32_t chars = cf::Base64Encode(want.binary, n, text_form + 4, 528);
    FUZZ_CHECK(chars == cf::Base64EncodedLength(n));
    for (const char* tag : {"0001", "0002"}) {
      std::memcpy(text_form, tag, 4);
      const Expected text_want =
          Model(reinterpret_cast<const std::uint8_t*>(text_form), 4 + chars + 1);
      FUZZ_CHECK(text_want.status == cf::kOk);
      FUZZ_CHECK(std::memcmp(text_want.binary, want.binary, n) == 0);
      CheckLoad(text_form, text_want, before);
    }
  }
  return 0;
}
