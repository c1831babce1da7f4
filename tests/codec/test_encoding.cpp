#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "codec/encoding.h"
#include "keys/pubkey.h"
#include "support/bytes.h"
#include "support/hex.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

const std::string kAlphabet = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz+/";

using cftest::Pattern;
Bytes Str(const std::string& s) {
  return cftest::TextBytes(s);
}

// Reference encoder read straight off the definition: bit i of the stream is
// bit (i mod 8) of byte floor(i/8); character j is bits 6j..6j+5, bits past
// the end reading 0; as many characters as it takes to cover every bit.
std::string RefEncode(const Bytes& in) {
  const std::size_t nbits = 8 * in.size();
  std::string out;
  for (std::size_t start = 0; start < nbits; start += 6) {
    unsigned v = 0;
    for (std::size_t k = 0; k < 6; ++k) {
      const std::size_t i = start + k;
      if (i < nbits && ((in[i / 8] >> (i % 8)) & 1)) v |= 1u << k;
    }
    out += kAlphabet[v];
  }
  return out;
}

std::string Encode(const Bytes& in) {
  std::string out(cf::Base64EncodedLength(static_cast<std::uint32_t>(in.size())), '\0');
  const std::uint32_t n = cf::Base64Encode(in.data(), static_cast<std::uint32_t>(in.size()),
                                           out.data(), static_cast<std::uint32_t>(out.size()));
  out.resize(n);
  return out;
}

// Decodes with exactly the capacity the rule asks for.
Bytes Decode(const std::string& text) {
  const auto n = static_cast<std::uint32_t>(text.size());
  Bytes out(3 * (n / 4) + n % 4 + 1, 0xEE);
  out.resize(cf::Base64Decode(text.data(), n, out.data(), 3 * (n / 4) + n % 4));
  return out;
}

// ---- Text encoding ------------------------------------------------------------

TEST(Base64, Examples) {
  struct Case {
    const char* bytes;
    const char* text;
  };
  const Case cases[] = {{"a", "X1"}, {"ab", "X96"}, {"abc", "X9sO"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(RefEncode(Str(c.bytes)), c.text);  // the oracle agrees with the examples
    EXPECT_EQ(Encode(Str(c.bytes)), c.text);
    EXPECT_EQ(Decode(c.text), Str(c.bytes));
  }
}

// Lengths 1..100 against the reference encoder and back; this covers every
// n mod 3 and the length formula, and all 64 characters appear.
TEST(Base64, MatchesReferenceAndRoundTrips) {
  for (std::size_t n = 1; n <= 100; ++n) {
    SCOPED_TRACE(n);
    const Bytes in = Pattern(n, static_cast<std::uint32_t>(n));
    const std::string text = Encode(in);
    ASSERT_EQ(text, RefEncode(in));
    ASSERT_EQ(text.size(), cf::Base64EncodedLength(static_cast<std::uint32_t>(n)));
    ASSERT_EQ(Decode(text), in);
  }
  // Every byte value, so every character and every table entry in use is hit.
  Bytes all(256);
  for (int i = 0; i < 256; ++i) all[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
  EXPECT_EQ(Decode(Encode(all)), all);
  const Bytes ones(3, 0xFF), zeros(3, 0);
  EXPECT_EQ(Encode(ones), "////");
  EXPECT_EQ(Encode(zeros), "0000");
}

TEST(Base64, EncodedLength) {
  EXPECT_EQ(cf::Base64EncodedLength(0), 0u);
  EXPECT_EQ(cf::Base64EncodedLength(1), 2u);
  EXPECT_EQ(cf::Base64EncodedLength(2), 3u);
  EXPECT_EQ(cf::Base64EncodedLength(3), 4u);
  EXPECT_EQ(cf::Base64EncodedLength(27), 36u);
  EXPECT_EQ(cf::Base64EncodedLength(0xBFFFFFFFu), 0xFFFFFFFFu);  // last length that fits
  EXPECT_EQ(cf::Base64EncodedLength(0xC0000000u), 0xFFFFFFFFu);  // would need 2^32
}

// Refusals write nothing; the exact capacity is enough.
TEST(Base64, EncodeCapacityAndPointerRules) {
  const Bytes abc = Str("abc");
  char out[8];
  std::memset(out, '#', sizeof out);
  EXPECT_EQ(cf::Base64Encode(abc.data(), 3, out, 3), 0u);
  EXPECT_EQ(std::string(out, 8), "########");
  EXPECT_EQ(cf::Base64Encode(nullptr, 3, out, 8), 0u);
  EXPECT_EQ(cf::Base64Encode(abc.data(), 3, nullptr, 8), 0u);
  EXPECT_EQ(cf::Base64Encode(abc.data(), 0, out, 8), 0u);  // empty source
  EXPECT_EQ(std::string(out, 8), "########");
  EXPECT_EQ(cf::Base64Encode(abc.data(), 3, out, 4), 4u);
  EXPECT_EQ(std::string(out, 8), "X9sO####");  // exactly 4 written, no NUL

  // Destination equal to the source is refused even with room to spare.
  char same[16] = "abc";
  EXPECT_EQ(cf::Base64Encode(same, 3, same, sizeof same), 0u);
  EXPECT_EQ(std::string(same), "abc");

  // A source too long for any 32-bit capacity is refused without reading it.
  EXPECT_EQ(cf::Base64Encode(abc.data(), 0xC0000000u, out, 0xFFFFFFFFu), 0u);
}

// 27 bytes (a signature value) give 36 characters and come back from them;
// the capacity rule for 36 characters is 27: 26 is refused, writing nothing.
TEST(Base64, SignatureValueSizes) {
  const Bytes value = Pattern(27, 27);
  const std::string text = Encode(value);
  ASSERT_EQ(text.size(), 36u);
  Bytes out(29, 0xEE);
  EXPECT_EQ(cf::Base64Decode(text.data(), 36, out.data(), 26), 0u);
  EXPECT_EQ(out, Bytes(29, 0xEE));
  EXPECT_EQ(cf::Base64Decode(text.data(), 36, out.data(), 27), 27u);
  EXPECT_EQ(Bytes(out.begin(), out.begin() + 27), value);
  EXPECT_EQ(cf::Base64Decode(text.data(), 36, out.data(), 29), 27u);
}

// The rule is 3*floor(n/4) + (n mod 4), on the whole n even when decoding
// stops early: 2 characters ask for 2 bytes though they decode to 1.
TEST(Base64, DecodeCapacityAndPointerRules) {
  std::uint8_t out[8];
  std::memset(out, 0xEE, sizeof out);
  EXPECT_EQ(cf::Base64Decode("X1", 2, out, 1), 0u);
  EXPECT_EQ(cf::Base64Decode("X1", 2, out, 2), 1u);
  EXPECT_EQ(out[0], 'a');
  EXPECT_EQ(out[1], 0xEE);
  EXPECT_EQ(cf::Base64Decode("X9sO=", 5, out, 3), 0u);  // 5 characters ask for 4
  EXPECT_EQ(cf::Base64Decode("X9sO=", 5, out, 4), 3u);
  EXPECT_EQ(cf::Base64Decode("=X9sOX9sO", 9, out, 6), 0u);  // stops at once, rule still applies
  EXPECT_EQ(cf::Base64Decode("=X9sOX9sO", 9, out, 7), 0u);  // accepted: nothing decoded
  EXPECT_EQ(cf::Base64Decode(nullptr, 4, out, 8), 0u);
  EXPECT_EQ(cf::Base64Decode("X9sO", 4, nullptr, 8), 0u);
}

// k alphabet characters give floor(6k/8) bytes; the first character outside
// the alphabet ends decoding and what follows is ignored.
TEST(Base64, DecodeStopsOutsideTheAlphabet) {
  const char* const stops[] = {"\0", "=", " ", "\n", "\r", "\t", "-", "_", ".", "\x80", "\xFF"};
  for (const char* stop : stops) {
    SCOPED_TRACE(static_cast<int>(static_cast<unsigned char>(stop[0])));
    std::string text = "X9sOX9";
    text += std::string(stop, 1);
    text += "sOX9sO";
    EXPECT_EQ(Decode(text), Str("abca"));
  }
  EXPECT_EQ(Decode("X"), Bytes());      // 6 bits: no whole byte
  EXPECT_EQ(Decode("X9s"), Str("ab"));  // 18 bits: two bytes, 2 bits dropped
}

// In-place decoding is allowed: the output never overtakes the input.
TEST(Base64, DecodeInPlace) {
  const Bytes value = Pattern(27, 9);
  std::string text = Encode(value);
  EXPECT_EQ(cf::Base64Decode(text.data(), 36, text.data(), 36), 27u);
  EXPECT_EQ(Bytes(text.begin(), text.begin() + 27), value);
}

// ---- Checksums -------------------------------------------------------------------

TEST(ByteSum, Values) {
  const Bytes ff(10, 0xFF);
  EXPECT_EQ(cf::ByteSum(ff.data(), 10), 2550u);  // bytes count as 0..255, not as signed chars
  const Bytes many(1000, 0xFF);
  EXPECT_EQ(cf::ByteSum(many.data(), 1000), 255000u);  // beyond 16 bits
  EXPECT_EQ(cf::ByteSum("123456789", 9), 477u);
  EXPECT_EQ(cf::ByteSum(nullptr, 0), 0u);
}

// Bitwise CRC-16/XMODEM, one bit at a time, no table.
std::uint16_t RefCrc16(std::uint16_t reg, const Bytes& data) {
  for (std::uint8_t b : data) {
    reg = static_cast<std::uint16_t>(reg ^ (b << 8));
    for (int k = 0; k < 8; ++k) {
      reg = static_cast<std::uint16_t>((reg & 0x8000) ? (reg << 1) ^ 0x1021 : reg << 1);
    }
  }
  return reg;
}

std::uint16_t Crc(std::uint16_t initial, const Bytes& data) {
  return cf::Crc16(initial, data.data(), static_cast<std::uint16_t>(data.size()));
}

TEST(Crc16, CheckValues) {
  const Bytes check = Str("123456789");
  EXPECT_EQ(RefCrc16(0, check), 0x31C3);  // the oracle agrees with the published XMODEM check
  EXPECT_EQ(Crc(0, check), 0x31C3);
  EXPECT_EQ(Crc(0xFFFF, check), 0x29B1);  // CRC-16/CCITT-FALSE check value
  EXPECT_EQ(cf::Crc16(0x1234, nullptr, 0), 0x1234);
  EXPECT_EQ(cf::Crc16(0, "\x01", 1), 0x1021);
}

// Every single byte value (each table entry) and longer data, from several
// initial values, against the bitwise reference; chaining over two calls
// equals one call over the whole.
TEST(Crc16, MatchesBitwiseReference) {
  for (std::uint16_t initial : {0x0000, 0xFFFF, 0x1D0F, 0x8000}) {
    SCOPED_TRACE(initial);
    for (int b = 0; b < 256; ++b) {
      const Bytes one = {static_cast<std::uint8_t>(b)};
      ASSERT_EQ(Crc(initial, one), RefCrc16(initial, one));
    }
    const Bytes data = Pattern(5000, initial);
    EXPECT_EQ(Crc(initial, data), RefCrc16(initial, data));
    const Bytes head(data.begin(), data.begin() + 1234), tail(data.begin() + 1234, data.end());
    EXPECT_EQ(Crc(Crc(initial, head), tail), Crc(initial, data));
  }
}

// ---- Form tag ---------------------------------------------------------------------

TEST(FormTag, Classifies) {
  struct Case {
    const char* record;
    std::int32_t want;
  };
  const Case cases[] = {
      {"0001", 1},                                // text form
      {"0002", 2},                                // text form
      {"0001XYZ", 1},                             // only four bytes are looked at
      {"0003", 0},                                // binary form from here on
      {"0000", 0},     {"1001", 0},               // each of the first three bytes matters
      {"0101", 0},     {"0011", 0}, {"O001", 0},  // letter O, not zero
      {"\0\0\0\0", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(cftest::ToHex(c.record, 4));
    EXPECT_EQ(cf::FormTag(c.record), c.want);
  }
  EXPECT_EQ(cf::FormTag(nullptr), cf::kErrArgument);
}

}  // namespace
