#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "codec/encoding.h"
#include "sign/record.h"
#include "support/bytes.h"
#include "support/hex.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

using cftest::Pattern;

// A holder name of at least 22 bytes; the tag makes records of different keys differ.
Bytes Holder(const std::string& tag) {
  const std::string name = "Holder " + tag + " of a test key, long enough";
  return Bytes(name.begin(), name.end());
}

// A written record of the holder with a value drawn from seed.
Bytes Record(const std::string& holder_tag, std::uint32_t seed) {
  const Bytes value = Pattern(27, seed);
  const Bytes holder = Holder(holder_tag);
  Bytes rec(64, 0xEE);
  EXPECT_EQ(
      cf::WriteSignatureRecord(rec.data(), holder.data(), value.data(), value.data() + 18, nullptr),
      cf::kOk);
  return rec;
}

// Signed data: content followed by the given records.
Bytes Signed(const Bytes& content, const std::vector<Bytes>& records) {
  Bytes data = content;
  for (const auto& r : records) data.insert(data.end(), r.begin(), r.end());
  return data;
}

struct Scan {
  cf::Status status;
  std::vector<std::ptrdiff_t> offsets;  // record offsets into the data, nearest the end first
  std::int32_t content_length;          // -7 when left unchanged
};

Scan ScanWithCapacity(const Bytes& data, std::int32_t capacity) {
  std::vector<const std::uint8_t*> positions(static_cast<std::size_t>(capacity) + 1, nullptr);
  std::int32_t slots = capacity;
  Scan r{};
  r.content_length = -7;
  r.status = cf::ScanTrailer(data.data(), static_cast<std::int32_t>(data.size()), positions.data(),
                             &slots, &r.content_length);
  for (std::int32_t i = 0; i < slots; ++i) {
    r.offsets.push_back(positions[static_cast<std::size_t>(i)] - data.data());
  }
  EXPECT_EQ(positions[static_cast<std::size_t>(capacity)], nullptr) << "wrote past the capacity";
  return r;
}

using Offsets = std::vector<std::ptrdiff_t>;

// ---- Writing and reading a record ----------------------------------------------------

// The exact bytes of one record: markers, the first 22 bytes of the name, the
// value as the text encoding gives it.
TEST(SignatureRecord, WriteLaysOutEveryField) {
  const Bytes holder = Holder("A");
  const Bytes value = Pattern(27, 1);
  Bytes rec(66, 0xEE);  // two guard bytes after the record
  std::int32_t length = 0;
  ASSERT_EQ(
      cf::WriteSignatureRecord(rec.data(), holder.data(), value.data(), value.data() + 18, &length),
      cf::kOk);
  EXPECT_EQ(length, 64);
  EXPECT_EQ(cftest::ToHex(rec.data(), 4), "0D0A3B20");
  EXPECT_EQ(Bytes(rec.begin() + 4, rec.begin() + 26), Bytes(holder.begin(), holder.begin() + 22));
  char text[36];
  ASSERT_EQ(cf::Base64Encode(value.data(), 27, text, 36), 36u);
  EXPECT_EQ(std::string(rec.begin() + 26, rec.begin() + 62), std::string(text, 36));
  EXPECT_EQ(cftest::ToHex(rec.data() + 62, 4), "ADADEEEE");

  // Read through the struct too: the same offsets.
  cf::SignatureRecord as_struct;
  std::memcpy(&as_struct, rec.data(), sizeof as_struct);
  EXPECT_EQ(std::memcmp(as_struct.key_id, holder.data(), 22), 0);
  EXPECT_EQ(as_struct.closing_marker[0], 0xAD);
}

// Every written record reads back to its s and e, whatever the value (all
// zeros and all ones included), and carries no zero byte after its marker.
TEST(SignatureRecord, WriteThenReadRoundTrips) {
  std::vector<Bytes> values = {Bytes(27, 0), Bytes(27, 0xFF)};
  for (std::uint32_t seed = 1; seed <= 20; ++seed) values.push_back(Pattern(27, seed));
  const Bytes holder = Holder("B");
  for (const auto& value : values) {
    SCOPED_TRACE(cftest::ToHex(value));
    Bytes rec(64);
    ASSERT_EQ(cf::WriteSignatureRecord(rec.data(), holder.data(), value.data(), value.data() + 18,
                                       nullptr),
              cf::kOk);
    EXPECT_EQ(std::memchr(rec.data() + 4, 0, 60), nullptr);
    std::uint8_t s[18], e[9];
    ASSERT_EQ(cf::ReadSignatureValue(rec.data(), s, e), 27u);
    EXPECT_EQ(Bytes(s, s + 18), Bytes(value.begin(), value.begin() + 18));
    EXPECT_EQ(Bytes(e, e + 9), Bytes(value.begin() + 18, value.end()));
  }
}

// Only 22 bytes of the name enter the record: names agreeing in those give
// the same key id, and bytes beyond them are never read.
TEST(SignatureRecord, KeyIdIsTheFirst22BytesOfTheName) {
  const std::string a = "Quorvalen test holder 01: alpha";
  const std::string b = "Quorvalen test holder 01: beta, a longer name";
  ASSERT_EQ(a.compare(0, 22, b, 0, 22), 0);
  const std::uint8_t s[18] = {}, e[9] = {};
  Bytes ra(64), rb(64);
  ASSERT_EQ(cf::WriteSignatureRecord(ra.data(), reinterpret_cast<const std::uint8_t*>(a.data()), s,
                                     e, nullptr),
            cf::kOk);
  ASSERT_EQ(cf::WriteSignatureRecord(rb.data(), reinterpret_cast<const std::uint8_t*>(b.data()), s,
                                     e, nullptr),
            cf::kOk);
  EXPECT_EQ(ra, rb);
  // A name of exactly 22 bytes is enough: nothing after it is read.
  Bytes exact(a.begin(), a.begin() + 22);
  Bytes rc(64);
  ASSERT_EQ(cf::WriteSignatureRecord(rc.data(), exact.data(), s, e, nullptr), cf::kOk);
  EXPECT_EQ(rc, ra);
}

TEST(SignatureRecord, WriteRefusesMissingPointers) {
  const Bytes holder = Holder("C");
  const std::uint8_t s[18] = {}, e[9] = {};
  Bytes rec(64, 0xEE);
  std::int32_t length = -1;
  EXPECT_EQ(cf::WriteSignatureRecord(nullptr, holder.data(), s, e, &length), cf::kErrArgument);
  EXPECT_EQ(cf::WriteSignatureRecord(rec.data(), nullptr, s, e, &length), cf::kErrArgument);
  EXPECT_EQ(cf::WriteSignatureRecord(rec.data(), holder.data(), nullptr, e, &length),
            cf::kErrArgument);
  EXPECT_EQ(cf::WriteSignatureRecord(rec.data(), holder.data(), s, nullptr, &length),
            cf::kErrArgument);
  EXPECT_EQ(length, -1);
  EXPECT_EQ(rec, Bytes(64, 0xEE));
}

// A text that leaves the alphabet decodes short, and the missing bytes read
// as zero rather than as leftovers of the caller's buffers.
TEST(SignatureRecord, ReadOfADamagedTextComesUpShort) {
  struct Case {
    const char* what;
    std::size_t position;  // in the 36-character text
    char replacement;
    std::uint32_t want;
  };
  const Case cases[] = {
      {"first character", 0, '=', 0},
      {"NUL after 4 characters", 4, '\0', 3},
      {"space in the middle", 20, ' ', 15},
      {"last character", 35, '-', 26},
  };
  const Bytes value = Pattern(27, 7);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes rec = Record("D", 7);
    rec[26 + c.position] = static_cast<std::uint8_t>(c.replacement);
    // s and e side by side in one buffer, compared as the 27-byte value.
    std::uint8_t value_out[27];
    std::memset(value_out, 0xEE, sizeof value_out);
    EXPECT_EQ(cf::ReadSignatureValue(rec.data(), value_out, value_out + 18), c.want);
    Bytes got(value_out, value_out + 27);
    Bytes want(value.begin(), value.begin() + c.want);
    want.resize(27, 0);
    EXPECT_EQ(got, want);
  }
  // A changed character that stays in the alphabet still decodes to 27 bytes,
  // to a different value: only the signature check can tell.
  Bytes rec = Record("D", 7);
  rec[30] = rec[30] == 'A' ? 'B' : 'A';
  std::uint8_t s[18], e[9];
  EXPECT_EQ(cf::ReadSignatureValue(rec.data(), s, e), 27u);
  EXPECT_NE(Bytes(s, s + 18), Bytes(value.begin(), value.begin() + 18));

  EXPECT_EQ(cf::ReadSignatureValue(nullptr, s, e), 0u);
}

// ---- Scanning the trailer ---------------------------------------------------------------

// Record positions come back nearest the end first and point into the data;
// the content length is where the earliest accepted record starts.
TEST(ScanTrailer, FindsRecordsFromTheEnd) {
  const Bytes content = Pattern(100, 11);
  const Bytes data = Signed(content, {Record("A", 1), Record("B", 2), Record("C", 3)});
  const Scan r = ScanWithCapacity(data, cf::kMaxTrailerRecords);
  EXPECT_EQ(r.status, cf::kOk);
  EXPECT_EQ(r.offsets, (Offsets{228, 164, 100}));
  EXPECT_EQ(r.content_length, 100);

  // Without positions and slots there is no limit; the content length alone comes back.
  std::int32_t content_length = -7;
  EXPECT_EQ(cf::ScanTrailer(data.data(), static_cast<std::int32_t>(data.size()), nullptr, nullptr,
                            &content_length),
            cf::kOk);
  EXPECT_EQ(content_length, 100);
  // Nothing asked for at all is fine too.
  EXPECT_EQ(cf::ScanTrailer(data.data(), static_cast<std::int32_t>(data.size()), nullptr, nullptr,
                            nullptr),
            cf::kOk);
}

// Where the trailer ends, and what hides it.
TEST(ScanTrailer, EdgesOfTheTrailer) {
  Bytes bad_closing = Record("X", 9);
  bad_closing[63] = 0xAC;
  Bytes bad_opening = Record("X", 9);
  bad_opening[3] = 0x21;
  struct Case {
    const char* what;
    Bytes data;
    Offsets offsets;
    std::int32_t content_length;
  };
  const Case cases[] = {
      // A record must leave at least one byte of content before it.
      {"one record and nothing else", Record("A", 1), {}, -7},
      {"two records and nothing else", Signed({}, {Record("A", 1), Record("B", 2)}), {64}, 64},
      {"one byte of content", Signed({'x'}, {Record("A", 1)}), {1}, 1},
      // Anything after the last record hides the whole trailer.
      {"a line break after the last record", Signed({'x'}, {Record("A", 1), {'\n'}}), {}, -7},
      // The first block that is not a record ends the scan; records before it are not seen.
      {"closing marker broken", Signed({'x'}, {Record("A", 1), bad_closing}), {}, -7},
      {"closing marker broken in the middle",
       Signed({'x'}, {Record("A", 1), bad_closing, Record("B", 2)}),
       {129},
       129},
      {"opening marker broken", Signed({'x'}, {Record("A", 1), bad_opening}), {}, -7},
      // Data shorter than a record.
      {"63 bytes", Bytes(63, 0xAD), {}, -7},
      {"a single byte", Bytes(1, 0x0D), {}, -7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Scan r = ScanWithCapacity(c.data, cf::kMaxTrailerRecords);
    EXPECT_EQ(r.status, cf::kOk);
    EXPECT_EQ(r.offsets, c.offsets);
    EXPECT_EQ(r.content_length, c.content_length);
  }
}

// Only the markers decide: a block of the right framing is a record even when
// its key id and text are anything at all.
TEST(ScanTrailer, OnlyTheMarkersAreExamined) {
  Bytes block(64, 0);
  std::memcpy(block.data(), cf::kOpeningMarker, 4);
  block[62] = 0xAD;
  block[63] = 0xAD;
  const Scan r = ScanWithCapacity(Signed({'x', 'y'}, {block}), 4);
  EXPECT_EQ(r.offsets, (Offsets{2}));
  EXPECT_EQ(r.content_length, 2);
}

// With 21 records and room for 20, the 20 nearest the end come back and the
// 21st counts as content. Smaller capacities cut the same way; 0 finds none.
TEST(ScanTrailer, CapacityLimitsTheTrailer) {
  std::vector<Bytes> records;
  for (std::uint32_t i = 0; i < 21; ++i) records.push_back(Record(std::to_string(i), i));
  const Bytes data = Signed(Pattern(10, 12), records);
  struct Case {
    std::int32_t capacity;
    std::size_t found;
    std::int32_t content_length;
  };
  const Case cases[] = {
      {cf::kMaxTrailerRecords, 20, 10 + 64},
      {21, 21, 10},
      {25, 21, 10},
      {1, 1, 10 + 20 * 64},
      {0, 0, -7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.capacity);
    const Scan r = ScanWithCapacity(data, c.capacity);
    ASSERT_EQ(r.offsets.size(), c.found);
    for (std::size_t i = 0; i < c.found; ++i) {
      EXPECT_EQ(r.offsets[i], static_cast<std::ptrdiff_t>(data.size() - 64 * (i + 1)));
    }
    EXPECT_EQ(r.content_length, c.content_length);
  }
}

TEST(ScanTrailer, BadArguments) {
  const Bytes data = Signed({'x'}, {Record("A", 1)});
  const auto n = static_cast<std::int32_t>(data.size());
  const std::uint8_t* positions[4] = {};
  std::int32_t slots = 4;
  std::int32_t content_length = -7;
  EXPECT_EQ(cf::ScanTrailer(data.data(), 0, positions, &slots, &content_length), cf::kErrArgument);
  EXPECT_EQ(cf::ScanTrailer(data.data(), -65, positions, &slots, &content_length),
            cf::kErrArgument);
  EXPECT_EQ(cf::ScanTrailer(nullptr, n, positions, &slots, &content_length), cf::kErrArgument);
  EXPECT_EQ(cf::ScanTrailer(data.data(), n, positions, nullptr, &content_length), cf::kErrArgument);
  EXPECT_EQ(cf::ScanTrailer(data.data(), n, nullptr, &slots, &content_length), cf::kErrArgument);
  EXPECT_EQ(slots, 4);
  EXPECT_EQ(content_length, -7);
  EXPECT_EQ(positions[0], nullptr);
}

}  // namespace
