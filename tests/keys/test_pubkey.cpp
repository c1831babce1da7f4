// The public key record loader: both forms, the order of its checks, and
// exactly which bytes of the context it writes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "codec/encoding.h"
#include "keys/pubkey.h"
#include "public_record.h"
#include "sign/verify.h"
#include "support/signing_fixture.h"

namespace {

using cftest::Bytes;

constexpr std::uint8_t kFill = 0xC5;  // what the context holds before a load
constexpr std::int32_t kUnset = -7;   // length out before a load

struct Loaded {
  cf::Status status;
  cf::VerifyContext ctx;
  std::int32_t length;
};

Loaded Load(const void* record) {
  Loaded r;
  std::memset(&r.ctx, kFill, sizeof r.ctx);
  r.length = kUnset;
  r.status = cf::LoadPublicKeyRecord(&r.ctx, record, &r.length);
  return r;
}

bool AllBytes(const void* p, std::size_t n, std::uint8_t value) {
  const auto* b = static_cast<const std::uint8_t*>(p);
  for (std::size_t i = 0; i < n; ++i) {
    if (b[i] != value) return false;
  }
  return true;
}

// Everything outside the key fields keeps the fill.
void ExpectOnlyKeyFieldsWritten(const cf::VerifyContext& ctx) {
  const auto* b = reinterpret_cast<const std::uint8_t*>(&ctx);
  const std::size_t from = offsetof(cf::VerifyContext, alignment_padding);
  EXPECT_TRUE(AllBytes(b + from, sizeof ctx - from, kFill));
}

std::string Name(std::size_t n) {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) s += static_cast<char>('a' + i % 26);
  return s;
}

issuer::PublicNumbers Numbers(std::uint8_t seed) {
  issuer::PublicNumbers p{};
  for (int j = 0; j < 3; ++j) {
    for (int i = 0; i < 64; ++i) p.y[j][i] = static_cast<std::uint8_t>(seed + 3 * i + 101 * j + 1);
  }
  return p;
}

const std::uint8_t* Fourth() {
  static std::uint8_t f[64];
  for (int i = 0; i < 64; ++i) f[i] = static_cast<std::uint8_t>(0xF0 ^ i);
  return f;
}

void PutLe(Bytes* rec, std::size_t at, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i)
    (*rec)[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
}

// ---- The built-in key and the fields written -------------------------------------------

TEST(PublicKeyRecord, BuiltinKeyLoadsWithTheDevelopmentKeysNumbers) {
  ASSERT_EQ(cf::kBuiltinKeySize, 228u);
  const cftest::TestKey dev = cftest::DevKey();
  Loaded r = Load(cf::kBuiltinKey);
  ASSERT_EQ(r.status, cf::kOk);
  EXPECT_EQ(r.length, 228);
  EXPECT_EQ(std::memcmp(r.ctx.issuer_label, "Quorvalen Lab SK 000", 21), 0);
  EXPECT_EQ(std::memcmp(r.ctx.holder_name, "cfcrypt development 2026", 25), 0);
  EXPECT_TRUE(AllBytes(r.ctx.holder_name + 25, 129 - 25, kFill)) << "the loader clears nothing";
  // The public half of devkeys/dev-private.txt, recomputed.
  for (int j = 0; j < 3; ++j) {
    EXPECT_EQ(std::memcmp(r.ctx.public_numbers[j], dev.numbers.y[j], 64), 0) << "Y" << j;
  }
  EXPECT_TRUE(AllBytes(r.ctx.public_numbers[3], 64, kFill)) << "no fourth number";
  ExpectOnlyKeyFieldsWritten(r.ctx);
}

// The smallest and the largest record, and records cut inside a number.
TEST(PublicKeyRecord, NumbersAreCopiedAsFarAsTheRecordReaches) {
  const issuer::PublicNumbers nums = Numbers(9);
  struct Case {
    std::size_t name_length;
    std::size_t numbers_bytes;  // of Y0 || Y1 || Y2 || fourth
    const char* why;
  };
  const Case cases[] = {
      {23, 0, "35 bytes: the smallest record, no numbers"},
      {23, 1, "one byte of Y0"},
      {40, 64 + 30, "ends 30 bytes into Y1"},
      {24, 192, "Y0..Y2 whole, no fourth (the built-in key's shape)"},
      {60, 192 + 63, "one byte short of the whole fourth number"},
      {128, 256, "396 bytes: the largest record"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const std::string name = Name(c.name_length);
    const Bytes rec = issuer::BinaryPublicRecord(name, nums, 1, c.numbers_bytes, Fourth());
    ASSERT_FALSE(rec.empty());
    Loaded r = Load(rec.data());
    ASSERT_EQ(r.status, cf::kOk);
    EXPECT_EQ(r.length, static_cast<std::int32_t>(12 + c.name_length + c.numbers_bytes));
    EXPECT_EQ(std::memcmp(r.ctx.holder_name, name.data(), name.size()), 0);
    EXPECT_EQ(r.ctx.holder_name[c.name_length], 0) << "zero byte after the name";
    EXPECT_TRUE(AllBytes(r.ctx.holder_name + c.name_length + 1, 128 - c.name_length, kFill));
    std::uint8_t all[256];
    std::memcpy(all, nums.y, 192);
    std::memcpy(all + 192, Fourth(), 64);
    const auto* got = &r.ctx.public_numbers[0][0];
    EXPECT_EQ(std::memcmp(got, all, c.numbers_bytes), 0);
    EXPECT_TRUE(AllBytes(got + c.numbers_bytes, 256 - c.numbers_bytes, kFill));
    ExpectOnlyKeyFieldsWritten(r.ctx);
  }
}

TEST(PublicKeyRecord, IssuerLabelIsAlwaysTheFixedOne) {
  // Whatever the context held and whatever name the record carries.
  const Bytes rec = issuer::BinaryPublicRecord("Quorvalen Lab SK 999 other", Numbers(1));
  for (std::uint8_t fill : {0x00, 0xFF}) {
    cf::VerifyContext ctx;
    std::memset(&ctx, fill, sizeof ctx);
    ASSERT_EQ(cf::LoadPublicKeyRecord(&ctx, rec.data(), nullptr), cf::kOk);
    EXPECT_EQ(std::memcmp(ctx.issuer_label, cf::kIssuerLabel, 21), 0);
  }
}

// ---- Refusals, in the order of the checks ------------------------------------------------

struct Refusal {
  const char* why;
  Bytes record;
  cf::Status status;
  std::int32_t length_out;  // kUnset when the check comes before the length field
};

std::vector<Refusal> Refusals() {
  const issuer::PublicNumbers nums = Numbers(3);
  std::vector<Refusal> out;
  auto with = [&](const char* why, Bytes rec, auto&& change, bool fix, cf::Status st,
                  std::int32_t len) {
    change(&rec);
    if (fix) issuer::FixRecordChecksum(&rec);
    out.push_back({why, rec, st, len});
  };
  const Bytes base = issuer::BinaryPublicRecord(Name(30), nums);                        // L = 234
  const Bytes name23 = issuer::BinaryPublicRecord(Name(23), nums, 1, 0);                // L = 35
  const Bytes name128 = issuer::BinaryPublicRecord(Name(128), nums, 1, 256, Fourth());  // 396

  with(
      "length field 34", name23, [](Bytes* r) { PutLe(r, 4, 34, 2); }, true, cf::kErrKeyRecord,
      kUnset);
  with(
      "length field 0", name23, [](Bytes* r) { PutLe(r, 4, 0, 2); }, false, cf::kErrKeyRecord,
      kUnset);
  with(
      "length field 397", name128,
      [](Bytes* r) {
        r->push_back(0);
        PutLe(r, 4, 397, 2);
      },
      true, cf::kErrKeyRecord, kUnset);
  with(
      "length field 0xFFFF", base, [](Bytes* r) { PutLe(r, 4, 0xFFFF, 2); }, false,
      cf::kErrKeyRecord, kUnset);
  // The length out is written before the checksum is tested.
  with(
      "checksum off by one", base, [](Bytes* r) { (*r)[0] ^= 1; }, false, cf::kErrKeyRecord, 234);
  with(
      "a name byte changed", base, [](Bytes* r) { (*r)[20] ^= 0x20; }, false, cf::kErrKeyRecord,
      234);
  // The checksum is tested before the version.
  with(
      "version 2, checksum right", base, [](Bytes* r) { PutLe(r, 6, 2, 4); }, true,
      cf::kErrKeyVersion, 234);
  with(
      "version 2, checksum wrong", base, [](Bytes* r) { PutLe(r, 6, 2, 4); }, false,
      cf::kErrKeyRecord, 234);
  with(
      "version 0x7FFFFFFF", base, [](Bytes* r) { PutLe(r, 6, 0x7FFFFFFF, 4); }, true,
      cf::kErrKeyVersion, 234);
  // The version is tested before the name length.
  with(
      "version 2 and name length 0", base,
      [](Bytes* r) {
        PutLe(r, 6, 2, 4);
        PutLe(r, 10, 0, 2);
      },
      true, cf::kErrKeyVersion, 234);
  with(
      "name length 22", name23, [](Bytes* r) { PutLe(r, 10, 22, 2); }, true, cf::kErrKeyRecord, 35);
  with(
      "name length 129", name128, [](Bytes* r) { PutLe(r, 10, 129, 2); }, true, cf::kErrKeyRecord,
      396);
  with(
      "name length -1 (signed 16-bit)", base, [](Bytes* r) { PutLe(r, 10, 0xFFFF, 2); }, true,
      cf::kErrKeyRecord, 234);
  // A name running past the record's end: 12 + 100 > 60.
  with(
      "name longer than the record", issuer::BinaryPublicRecord(Name(100), nums),
      [](Bytes* r) {
        r->resize(60);
        PutLe(r, 4, 60, 2);
      },
      true, cf::kErrKeyRecord, 60);
  with(
      "name ending one byte past the record", name23, [](Bytes* r) { PutLe(r, 10, 24, 2); }, true,
      cf::kErrKeyRecord, 35);
  return out;
}

TEST(PublicKeyRecord, RefusalsLeaveTheContextUntouched) {
  for (const Refusal& c : Refusals()) {
    SCOPED_TRACE(c.why);
    Loaded r = Load(c.record.data());
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.length, c.length_out);
    EXPECT_TRUE(AllBytes(&r.ctx, sizeof r.ctx, kFill));
    // The same verdict in text form, and without a context.
    const std::string text = issuer::TextPublicRecord(c.record);
    EXPECT_EQ(cf::LoadPublicKeyRecord(nullptr, text.c_str(), nullptr), c.status);
    EXPECT_EQ(cf::LoadPublicKeyRecord(nullptr, c.record.data(), nullptr), c.status);
  }
}

TEST(PublicKeyRecord, BoundaryNameLengthsAndVersionsAreAccepted) {
  const issuer::PublicNumbers nums = Numbers(5);
  for (std::size_t n : {23u, 24u, 127u, 128u}) {
    const Bytes rec = issuer::BinaryPublicRecord(Name(n), nums, 1, 0);
    EXPECT_EQ(cf::LoadPublicKeyRecord(nullptr, rec.data(), nullptr), cf::kOk) << n;
  }
  // "At most 1": version is signed, so 0 and negative versions load.
  for (std::int32_t v : {1, 0, -1, INT32_MIN}) {
    const Bytes rec = issuer::BinaryPublicRecord(Name(30), nums, v);
    EXPECT_EQ(cf::LoadPublicKeyRecord(nullptr, rec.data(), nullptr), cf::kOk) << v;
  }
}

TEST(PublicKeyRecord, NullArguments) {
  cf::VerifyContext ctx;
  std::int32_t length = kUnset;
  EXPECT_EQ(cf::LoadPublicKeyRecord(&ctx, nullptr, &length), cf::kErrArgument);
  EXPECT_EQ(length, kUnset);
  // Null context: the record is checked, the length reported, nothing written.
  EXPECT_EQ(cf::LoadPublicKeyRecord(nullptr, cf::kBuiltinKey, &length), cf::kOk);
  EXPECT_EQ(length, 228);
}

// ---- The text form ------------------------------------------------------------------------

TEST(PublicKeyRecord, TextFormsLoadExactlyLikeTheBinaryForm) {
  const issuer::PublicNumbers nums = Numbers(7);
  const Bytes records[] = {
      cftest::BuiltinKeyRecord(),
      issuer::BinaryPublicRecord(Name(23), nums, 1, 0),
      issuer::BinaryPublicRecord(Name(50), nums, 1, 64 + 30),
      // 396 bytes encode to exactly 528 characters, the most a text may have.
      issuer::BinaryPublicRecord(Name(128), nums, 1, 256, Fourth()),
  };
  for (const Bytes& rec : records) {
    SCOPED_TRACE(rec.size());
    const Loaded binary = Load(rec.data());
    ASSERT_EQ(binary.status, cf::kOk);
    for (const char* tag : {"0001", "0002"}) {
      const std::string text = issuer::TextPublicRecord(rec, tag);
      ASSERT_LE(text.size(), 4u + 528u);
      const Loaded t = Load(text.c_str());
      EXPECT_EQ(t.status, cf::kOk) << tag;
      EXPECT_EQ(t.length, binary.length) << tag;
      EXPECT_EQ(std::memcmp(&t.ctx, &binary.ctx, sizeof t.ctx), 0) << tag;
    }
  }
  EXPECT_EQ(issuer::TextPublicRecord(records[3]).size(), 4u + 528u);
}

// Text lengths around the limit. A 529-character text is refused before it is
// decoded, and so is any longer one, including those whose count a 16-bit
// counter would see as small (65536 + 528) or negative (40000).
TEST(PublicKeyRecord, TextLengthLimit) {
  const Bytes big = issuer::BinaryPublicRecord(Name(128), Numbers(2), 1, 256, Fourth());
  const std::string text528 = issuer::TextPublicRecord(big);
  ASSERT_EQ(cf::LoadPublicKeyRecord(nullptr, text528.c_str(), nullptr), cf::kOk);
  for (std::size_t extra : {1u, 2u, 40000u - 528u, 65536u, 65536u + 1u}) {
    std::string longer = text528 + std::string(extra, '0');
    std::int32_t length = kUnset;
    EXPECT_EQ(cf::LoadPublicKeyRecord(nullptr, longer.c_str(), &length), cf::kErrKeyRecord)
        << 528 + extra;
    EXPECT_EQ(length, kUnset);
  }
  // An unterminated text of 529 characters in a block of exactly that size:
  // the loader stops counting there (the sanitizer build sees any read past it).
  Bytes block(text528.begin(), text528.end());
  block.push_back('0');
  std::int32_t length = kUnset;
  EXPECT_EQ(cf::LoadPublicKeyRecord(nullptr, block.data(), &length), cf::kErrKeyRecord);
  // An empty text decodes to nothing: length field 0.
  EXPECT_EQ(cf::LoadPublicKeyRecord(nullptr, "0001", nullptr), cf::kErrKeyRecord);
}

// The loader decodes into a zero-filled buffer, so a text that stops short of
// its length field still loads when the missing bytes are zero (they read as
// zero, and the checksum counts them as zero).
TEST(PublicKeyRecord, TextShorterThanItsLengthReadsZeroBytes) {
  issuer::PublicNumbers nums = Numbers(4);
  std::memset(nums.y[2] + 40, 0, 24);  // Y2's top 24 bytes are zero
  const Bytes rec = issuer::BinaryPublicRecord(Name(30), nums);
  ASSERT_EQ(rec.size(), 234u);
  const Bytes cut(rec.begin(), rec.end() - 21);  // 213 bytes, a multiple of 3
  const std::string text = issuer::TextPublicRecord(cut);
  cf::VerifyContext ctx;
  std::memset(&ctx, kFill, sizeof ctx);
  std::int32_t length = kUnset;
  ASSERT_EQ(cf::LoadPublicKeyRecord(&ctx, text.c_str(), &length), cf::kOk);
  EXPECT_EQ(length, 234);
  EXPECT_EQ(std::memcmp(ctx.public_numbers[2], nums.y[2], 64), 0);
  // A character outside the alphabet ends the decoding the same way.
  std::string stopped = issuer::TextPublicRecord(rec);
  stopped[4 + 284] = '=';  // 284 characters decode to exactly 213 bytes
  EXPECT_EQ(cf::LoadPublicKeyRecord(nullptr, stopped.c_str(), nullptr), cf::kOk);
  stopped[4 + 200] = '=';  // now non-zero bytes are lost: checksum mismatch
  EXPECT_EQ(cf::LoadPublicKeyRecord(nullptr, stopped.c_str(), nullptr), cf::kErrKeyRecord);
}

}  // namespace
