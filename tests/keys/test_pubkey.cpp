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

// The value is not zero, so a byte the loader cleared, or the zero it puts after a name, can be
// told from a byte it left alone.
constexpr std::uint8_t kFill = 0xC5;  // what the context holds before a load
// No length field in these tests reads as -7, so finding it after a call shows that the loader
// returned before reporting a length.
constexpr std::int32_t kUnset = -7;   // length out before a load

// The outcome of one load. The context is kept whole because the tests compare it byte by byte,
// including the parts a load must leave alone.
struct Loaded {
  cf::Status status;
  cf::VerifyContext ctx;
  std::int32_t length;
};

// Takes either form of record, since the loader itself tells text from binary. The fill covers the
// whole context, padding included; without it, the memcmp of two contexts and the checks for
// untouched bytes would read indeterminate values.
Loaded Load(const void* record) {
  Loaded r;
  std::memset(&r.ctx, kFill, sizeof r.ctx);
  r.length = kUnset;
  r.status = cf::LoadPublicKeyRecord(&r.ctx, record, &r.length);
  return r;
}

// A count of 0 gives true. The size loop relies on this: with 256 bytes of numbers, or a
// 128-character name, no bytes are left to check.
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
  // The check runs from this member to the end of the context, so it relies on the label, the name
  // and the public numbers being declared before it. A key field added behind it would make this
  // check fail.
  const std::size_t from = offsetof(cf::VerifyContext, alignment_padding);
  EXPECT_TRUE(AllBytes(b + from, sizeof ctx - from, kFill));
}

// The letters a to z, repeated: Name(30) ends in "abcd". It holds no zero byte, so the zero found
// after a loaded name must come from the loader.
std::string Name(std::size_t n) {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) s += static_cast<char>('a' + i % 26);
  return s;
}

// The 101 * j term makes the three numbers differ at each index, so swapped numbers would show.
// With seed 9 their first bytes are 10, 111 and 212. Sums above 255 wrap.
issuer::PublicNumbers Numbers(std::uint8_t seed) {
  issuer::PublicNumbers p{};
  for (int j = 0; j < 3; ++j) {
    for (int i = 0; i < 64; ++i) p.y[j][i] = static_cast<std::uint8_t>(seed + 3 * i + 101 * j + 1);
  }
  return p;
}

// The buffer is static, so the pointer stays valid after the return and the caller frees nothing.
// Each call writes the same bytes again, from 0xF0 at index 0 to 0xCF at index 63.
const std::uint8_t* Fourth() {
  static std::uint8_t f[64];
  for (int i = 0; i < 64; ++i) f[i] = static_cast<std::uint8_t>(0xF0 ^ i);
  return f;
}

// Writes the low byte first: 397 is 0x018D, so the length field at offset 4 becomes 8D 01. The
// record must already reach that far, and its checksum is not brought up to date here.
void PutLe(Bytes* rec, std::size_t at, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i)
    (*rec)[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
}

// ---- The built-in key and the fields written -------------------------------------------

TEST(PublicKeyRecord, BuiltinKeyLoadsWithTheDevelopmentKeysNumbers) {
  // 228 is the 12-byte header, a 24-character name and three numbers of 64 bytes.
  ASSERT_EQ(cf::kBuiltinKeySize, 228u);
  const cftest::TestKey dev = cftest::DevKey();
  Loaded r = Load(cf::kBuiltinKey);
  ASSERT_EQ(r.status, cf::kOk);
  EXPECT_EQ(r.length, 228);
  // 21 is the label's 20 characters and its zero byte, so a missing terminator fails too. The 25
  // for the name below counts the same way.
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
    // The header takes 12 bytes: checksum at 0, length at 4, version at 6, name length at 10. The
    // third case gives 12 + 40 + 94 = 146.
    EXPECT_EQ(r.length, static_cast<std::int32_t>(12 + c.name_length + c.numbers_bytes));
    EXPECT_EQ(std::memcmp(r.ctx.holder_name, name.data(), name.size()), 0);
    EXPECT_EQ(r.ctx.holder_name[c.name_length], 0) << "zero byte after the name";
    // The name field has 129 bytes, room for 128 characters and a zero. What lies behind that zero
    // must keep the fill.
    EXPECT_TRUE(AllBytes(r.ctx.holder_name + c.name_length + 1, 128 - c.name_length, kFill));
    std::uint8_t all[256];
    std::memcpy(all, nums.y, 192);
    std::memcpy(all + 192, Fourth(), 64);
    // Views the four 64-byte numbers as one run of 256 bytes, so a record may end anywhere in it.
    // With 94 bytes, Y0 and 30 bytes of Y1 are copied, and the rest of Y1 keeps the fill instead
    // of being zeroed.
    const auto* got = &r.ctx.public_numbers[0][0];
    EXPECT_EQ(std::memcmp(got, all, c.numbers_bytes), 0);
    EXPECT_TRUE(AllBytes(got + c.numbers_bytes, 256 - c.numbers_bytes, kFill));
    ExpectOnlyKeyFieldsWritten(r.ctx);
  }
}

// The record's name begins like a label with another number, so a loader that took the label from
// the name would be caught.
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
  // Each entry owns its bytes, so changing one record cannot affect another.
  Bytes record;
  cf::Status status;
  std::int32_t length_out;  // kUnset when the check comes before the length field
};

// Each entry breaks one rule, or two where the order of the checks is at stake. Several checks
// share kErrKeyRecord, so the length out helps to tell them apart: kUnset means the length field
// was refused, a number means a later check did it.
std::vector<Refusal> Refusals() {
  const issuer::PublicNumbers nums = Numbers(3);
  std::vector<Refusal> out;
  // The record comes in by value, so the shared base records stay intact for later entries.
  auto with = [&](const char* why, Bytes rec, auto&& change, bool fix, cf::Status st,
                  std::int32_t len) {
    change(&rec);
    // With a corrected checksum the refusal must come from the field that was changed. Without
    // this step most entries would stop at the checksum and prove nothing about the later checks.
    if (fix) issuer::FixRecordChecksum(&rec);
    out.push_back({why, rec, st, len});
  };
  const Bytes base = issuer::BinaryPublicRecord(Name(30), nums);                        // L = 234
  const Bytes name23 = issuer::BinaryPublicRecord(Name(23), nums, 1, 0);                // L = 35
  const Bytes name128 = issuer::BinaryPublicRecord(Name(128), nums, 1, 256, Fourth());  // 396

  // One below the smallest record, which is 12 + 23 = 35 bytes.
  with(
      "length field 34", name23, [](Bytes* r) { PutLe(r, 4, 34, 2); }, true, cf::kErrKeyRecord,
      kUnset);
  with(
      "length field 0", name23, [](Bytes* r) { PutLe(r, 4, 0, 2); }, false, cf::kErrKeyRecord,
      kUnset);
  with(
      "length field 397", name128,
      [](Bytes* r) {
        // The added byte makes the buffer as long as the length field claims, one more than the
        // limit of 396.
        r->push_back(0);
        PutLe(r, 4, 397, 2);
      },
      true, cf::kErrKeyRecord, kUnset);
  // The buffer has 234 bytes, so a loader that summed 0xFFFF bytes before judging the length would
  // read far past its end.
  with(
      "length field 0xFFFF", base, [](Bytes* r) { PutLe(r, 4, 0xFFFF, 2); }, false,
      cf::kErrKeyRecord, kUnset);
  // The length out is written before the checksum is tested.
  with(
      "checksum off by one", base, [](Bytes* r) { (*r)[0] ^= 1; }, false, cf::kErrKeyRecord, 234);
  // Offset 20 is the ninth character of the name, 'i', which becomes 'I'. The record keeps its
  // shape, so the checksum is what has to notice.
  with(
      "a name byte changed", base, [](Bytes* r) { (*r)[20] ^= 0x20; }, false, cf::kErrKeyRecord,
      234);
  // The checksum is tested before the version.
  with(
      "version 2, checksum right", base, [](Bytes* r) { PutLe(r, 6, 2, 4); }, true,
      cf::kErrKeyVersion, 234);
  // The same record as the entry above except for its stale checksum. Getting kErrKeyRecord
  // instead of kErrKeyVersion shows which check runs first.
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
  // The record has room for 129 characters (12 + 129 is below 396), so it is the upper limit on
  // names that refuses it, not the record's end.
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
        // The cut and the new length come before the checksum is recomputed, so the sum matches
        // the 60-byte record. A name length of 100 is itself within 23 to 128, which leaves the
        // record's end as the reason.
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
    // Covers the whole context, label and padding included, so the loader must finish its checks
    // before its first write.
    EXPECT_TRUE(AllBytes(&r.ctx, sizeof r.ctx, kFill));
    // The same verdict in text form, and without a context.
    const std::string text = issuer::TextPublicRecord(c.record);
    // As text, the 397-byte record needs more than 528 characters, so there the character count
    // already refuses it, with the same status.
    EXPECT_EQ(cf::LoadPublicKeyRecord(nullptr, text.c_str(), nullptr), c.status);
    EXPECT_EQ(cf::LoadPublicKeyRecord(nullptr, c.record.data(), nullptr), c.status);
  }
}

TEST(PublicKeyRecord, BoundaryNameLengthsAndVersionsAreAccepted) {
  const issuer::PublicNumbers nums = Numbers(5);
  // Both limits and their inner neighbours. The records carry no numbers, so 23 also gives the
  // shortest record allowed, 35 bytes.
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
  // The variable still held kUnset after the refused call, so 228 can come from the second call
  // alone.
  EXPECT_EQ(length, 228);
}

// ---- The text form ------------------------------------------------------------------------

TEST(PublicKeyRecord, TextFormsLoadExactlyLikeTheBinaryForm) {
  const issuer::PublicNumbers nums = Numbers(7);
  // The 35-byte record is not a multiple of 3, so its text ends in a partial group; the other
  // sizes (228, 156 and 396) fill whole groups.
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
      // Comparing whole contexts works because both loads started from the same fill; it also
      // shows that the text form writes no extra bytes.
      EXPECT_EQ(std::memcmp(&t.ctx, &binary.ctx, sizeof t.ctx), 0) << tag;
    }
  }
  EXPECT_EQ(issuer::TextPublicRecord(records[3]).size(), 4u + 528u);
}

// The text form as the loader reads it: the character count up to the zero
// byte as a signed 16-bit number, at most 528, then the record decoded into a
// zero-filled 396-byte buffer and judged by its own length field. Characters
// after those the record takes are ignored; a text that stops short reads
// zero bytes for the rest, so it loads when those bytes are zero.
TEST(PublicKeyRecord, TextFormCases) {
  issuer::PublicNumbers nums = Numbers(4);
  // Y2 starts at 12 + 30 + 128 = 170, so these zeros are bytes 210 to 233, the end of the record.
  // A cut at 213 therefore loses 21 bytes, all zero.
  std::memset(nums.y[2] + 40, 0, 24);                            // Y2's top 24 bytes are zero
  const Bytes rec = issuer::BinaryPublicRecord(Name(30), nums);  // 234 bytes
  ASSERT_EQ(rec.size(), 234u);
  Bytes v2 = rec;
  PutLe(&v2, 6, 2, 4);
  // The checksum has to be right here, or the version 2 cases would be refused as damaged records
  // before the version is looked at.
  issuer::FixRecordChecksum(&v2);
  Bytes damaged = rec;
  damaged[100] ^= 1;  // the checksum no longer holds
  const Bytes big = issuer::BinaryPublicRecord(Name(128), Numbers(2), 1, 256, Fourth());

  const std::string text = issuer::TextPublicRecord(rec);  // 312 characters
  const std::string text528 = issuer::TextPublicRecord(big);
  ASSERT_EQ(text.size(), 4u + 312u);
  ASSERT_EQ(text528.size(), 4u + 528u);
  auto cut = [](const Bytes& b, std::size_t n) { return Bytes(b.begin(), b.begin() + n); };
  // 213 bytes, a multiple of 3, leave out only zero bytes; 150 leave out Y2's low bytes.
  const std::string short_zeros = issuer::TextPublicRecord(cut(rec, 213));
  const std::string short_lost = issuer::TextPublicRecord(cut(rec, 150));
  std::string stopped = text;  // 284 characters decode to exactly 213 bytes
  stopped[4 + 284] = '=';
  std::string stopped_early = text;
  // 200 characters decode to 150 bytes, the same prefix that short_lost carries, so both must fail
  // on the checksum.
  stopped_early[4 + 200] = '=';

  struct Case {
    const char* why;
    std::string text;
    cf::Status status;
    std::int32_t length_out;  // kUnset when refused before the length field
    const Bytes* loads_as;    // with kOk: the binary record it loads like
  };
  // Counts leave out the four tag characters and wrap at 65536. For example, 312 + 65536 - 112 =
  // 65736 characters read as 200, so 150 bytes are decoded and the checksum fails; 528 + 65537
  // reads as 529 and is over the limit. A count of 32768 reads as -32768 and is refused.
  const Case cases[] = {
      {"exactly the record", text, cf::kOk, 234, &rec},
      {"longer: alphabet characters after it", text + "Zz09+/", cf::kOk, 234, &rec},
      {"longer: a comment after a line break", text + "\n# key of Example Corp.", cf::kOk, 234,
       &rec},
      {"longer: part of another record after it", text + text.substr(4, 200), cf::kOk, 234, &rec},
      {"longer: one character, whose bits are dropped", text + "0", cf::kOk, 234, &rec},
      {"longer, checksum wrong", issuer::TextPublicRecord(damaged) + "AAAA", cf::kErrKeyRecord, 234,
       nullptr},
      {"version 2 behind extra characters", issuer::TextPublicRecord(v2) + "ABCDEF",
       cf::kErrKeyVersion, 234, nullptr},
      {"version 2 behind 528 characters in all",
       issuer::TextPublicRecord(v2) + std::string(528 - 312, 'x'), cf::kErrKeyVersion, 234,
       nullptr},
      {"shorter: the bytes left out are zero", short_zeros, cf::kOk, 234, &rec},
      {"shorter: a stranger ends the decoding, the rest is zero", stopped, cf::kOk, 234, &rec},
      {"shorter: non-zero bytes left out", short_lost, cf::kErrKeyRecord, 234, nullptr},
      {"shorter: a stranger ends the decoding early", stopped_early, cf::kErrKeyRecord, 234,
       nullptr},
      {"shorter: version 2, the bytes left out are zero", issuer::TextPublicRecord(cut(v2, 213)),
       cf::kErrKeyVersion, 234, nullptr},
      {"shorter than the length field itself", "0001X96", cf::kErrKeyRecord, kUnset, nullptr},
      {"an empty text: length field 0", "0001", cf::kErrKeyRecord, kUnset, nullptr},
      {"528 characters: the largest record", text528, cf::kOk, 396, &big},
      {"528 characters: a record and extras", text + std::string(528 - 312, 'x'), cf::kOk, 234,
       &rec},
      {"529 characters", text528 + "0", cf::kErrKeyRecord, kUnset, nullptr},
      {"529 characters of a short record", text + std::string(529 - 312, '0'), cf::kErrKeyRecord,
       kUnset, nullptr},
      {"32767 characters", text + std::string(32767 - 312, 'x'), cf::kErrKeyRecord, kUnset,
       nullptr},
      {"32768 characters: the count reads negative", text + std::string(32768 - 312, 'x'),
       cf::kErrKeyRecord, kUnset, nullptr},
      {"65535 characters: the count reads -1", text + std::string(65535 - 312, 'x'),
       cf::kErrKeyRecord, kUnset, nullptr},
      {"65536 characters: the count reads 0", text + std::string(65536 - 312, 'x'),
       cf::kErrKeyRecord, kUnset, nullptr},
      {"65536 + 312 characters: the count reads 312", text + std::string(65536, 'x'), cf::kOk, 234,
       &rec},
      {"65536 + 528 characters of the largest record", text528 + std::string(65536, '/'), cf::kOk,
       396, &big},
      {"65536 + 529 characters", text528 + std::string(65537, 'x'), cf::kErrKeyRecord, kUnset,
       nullptr},
      {"65536 + 200 characters: the count cuts the record short",
       text + std::string(65536 - 112, 'x'), cf::kErrKeyRecord, 234, nullptr},
      {"131072 + 312 characters", text + std::string(131072, 'x'), cf::kOk, 234, &rec},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    for (const char tag : {'1', '2'}) {
      std::string t = c.text;
      // Index 3 is the last character of the tag. Even the shortest case, "0001", has it, so the
      // write stays inside the string.
      t[3] = tag;
      Loaded r = Load(t.c_str());
      EXPECT_EQ(r.status, c.status);
      EXPECT_EQ(r.length, c.length_out);
      EXPECT_EQ(cf::LoadPublicKeyRecord(nullptr, t.c_str(), nullptr), c.status);
      if (c.loads_as == nullptr) {
        EXPECT_TRUE(AllBytes(&r.ctx, sizeof r.ctx, kFill)) << "a refusal writes nothing";
        continue;
      }
      const Loaded b = Load(c.loads_as->data());
      ASSERT_EQ(b.status, cf::kOk);
      // For the shortened texts this also shows that the omitted zeros are written to the context:
      // had the loader stopped where the text does, the end of Y2 would still hold the fill.
      EXPECT_EQ(std::memcmp(&r.ctx, &b.ctx, sizeof r.ctx), 0) << "the same context";
    }
  }
}

}  // namespace
