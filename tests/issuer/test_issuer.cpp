// Tests of the issuer library's secret files, seal inverse and container maker.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#include "common/file_errors.h"
#include "key_maker.h"
#include "keys/cipher.h"
#include "keys/key_format.h"
#include "keys/seal.h"
#include "keys/signing_key.h"
#include "mp/mp.h"
#include "mp/params.h"
#include "mp/schnorr.h"
#include "seal.h"
#include "secret_file.h"
#include "sign/sign.h"
#include "sign/verify.h"
#include "support/hex.h"

namespace {

using Entries = std::map<std::string, std::string>;

// Helpers that return a value can't use ASSERT, which returns void, so the two steps use EXPECT: a
// missing or malformed file marks the test failed, and the caller still gets a secret, one that
// was not fully filled in.
issuer::SealSecret DevSecret() {
  Entries e;
  issuer::SealSecret s;
  std::string why;
  EXPECT_TRUE(issuer::ReadKeyValueFile(CF_DEVKEYS_DIR "/seal-secret.txt", &e, &why)) << why;
  EXPECT_TRUE(issuer::ParseSealSecret(e, &s, &why)) << why;
  return s;
}

// Each call reads the secret file again and builds the key from it, so tests share no key state.
issuer::SealKey DevSeal() {
  issuer::SealKey k;
  std::string why;
  EXPECT_TRUE(issuer::MakeSealKey(DevSecret(), &k, &why)) << why;
  return k;
}

// ---- Secret files -------------------------------------------------------------------

TEST(SecretFile, ParsesNameValueLines) {
  Entries e;
  std::string why;
  // The text mixes the forms the parser must take: a CRLF ending, an empty line, blanks and a tab
  // around name and value, an indented comment, and a last line with no newline. In "a # b" the #
  // stays in the value, since it does not start the line.
  ASSERT_TRUE(issuer::ParseKeyValueText(
      "# comment\r\n\n  seal_p =  F4C7\t\r\nholder_name = a # b\n\t# indented comment\nx=1", &e,
      &why))
      << why;
  EXPECT_EQ(e, (Entries{{"seal_p", "F4C7"}, {"holder_name", "a # b"}, {"x", "1"}}));

  const struct {
    const char* text;
    const char* error;
  } bad[] = {
      {"a = 1\nno equals sign\n", "line 2: not a `name = value` line"},
      {" = 1\n", "line 1: empty name"},
      {"a = 1\nb = 2\na = 3\n", "line 3: repeated name a"},
  };
  for (const auto& c : bad) {
    EXPECT_FALSE(issuer::ParseKeyValueText(c.text, &e, &why)) << c.text;
    EXPECT_EQ(why, c.error);
  }
}

// File faults come out in the same words on every C runtime, never as the
// runtime's own message; a folder is named as one (on Windows opening it
// fails with "permission denied", on POSIX reading it fails).
TEST(SecretFile, FileFaultsInWords) {
  const struct {
    const char* path;
    const char* error;
  } cases[] = {
      {CF_DEVKEYS_DIR "/no-such-file.txt", "cannot be opened: no such file"},
      {CF_DEVKEYS_DIR, "is a folder"},
  };
  for (const auto& c : cases) {
    // The map starts with an entry so that the emptiness check below proves a failed read clears
    // what the caller had in it.
    Entries e{{"stale", "entry"}};
    std::string why;
    EXPECT_FALSE(issuer::ReadKeyValueFile(c.path, &e, &why)) << c.path;
    EXPECT_EQ(why, c.error) << c.path;
    EXPECT_TRUE(e.empty()) << c.path;
  }
  EXPECT_EQ(common::FileErrorWords(ENOENT), "no such file");
  EXPECT_EQ(common::FileErrorWords(std::make_error_code(std::errc::permission_denied)),
            "permission denied");
  // A code without words of its own falls back to its decimal number: 0x7fff is 32767.
  EXPECT_EQ(common::FileErrorWords(0x7fff), "system error 32767");
}

TEST(SecretFile, WipeEntriesEmptiesTheMap) {
  Entries e{{"seal_p", "F4C7"}, {"private_value", std::string(36, 'A')}};
  issuer::WipeEntries(&e);
  EXPECT_TRUE(e.empty());
}

TEST(SecretFile, HexNumbersAndBytes) {
  std::uint8_t out[3];
  // An odd count of digits is taken as if zero-padded in front: A0102 is 0x0A0102, stored least
  // significant byte first as 02 01 0A.
  ASSERT_TRUE(issuer::ParseHexNumber("A0102", out, 3));
  EXPECT_EQ(cftest::ToHex(out, 3), "02010A") << "most significant digit first";
  ASSERT_TRUE(issuer::ParseHexNumber("00000abcdef", out, 3)) << "leading zeros beyond the width";
  EXPECT_EQ(cftest::ToHex(out, 3), "EFCDAB");
  // The limit is on the value, not on the digits: the eleven digits above fit in three bytes,
  // while these seven stand for 2^24, one more than three bytes hold.
  EXPECT_FALSE(issuer::ParseHexNumber("1000000", out, 3)) << "25 bits in 24";
  EXPECT_FALSE(issuer::ParseHexNumber("12G4", out, 3));
  EXPECT_FALSE(issuer::ParseHexNumber("", out, 3));
  // Unlike a number, a byte string needs exactly two digits for each byte, so both five and eight
  // digits are refused for three bytes.
  ASSERT_TRUE(issuer::ParseHexBytes("a0b1c2", out, 3));
  EXPECT_EQ(cftest::ToHex(out, 3), "A0B1C2") << "memory order";
  EXPECT_FALSE(issuer::ParseHexBytes("a0b1c", out, 3));
  EXPECT_FALSE(issuer::ParseHexBytes("a0b1c2d3", out, 3));
}

TEST(SecretFile, DevelopmentFiles) {
  Entries e;
  std::string why;
  ASSERT_TRUE(issuer::ReadKeyValueFile(CF_DEVKEYS_DIR "/dev-private.txt", &e, &why)) << why;
  issuer::PrivateKeyFile key;
  ASSERT_TRUE(issuer::ParsePrivateKeyFile(e, &key, &why)) << why;
  EXPECT_EQ(key.holder_name, "cfcrypt development 2026");
  // A comparison of text, so it also needs the file's digits in the upper case that ToHex writes,
  // in memory order.
  EXPECT_EQ(cftest::ToHex(key.private_value, 18), e["private_value"]);
  e.erase("holder_name");
  EXPECT_FALSE(issuer::ParsePrivateKeyFile(e, &key, &why));
  EXPECT_EQ(why, "no holder_name line");

  // A bad last digit: the 17 bytes before it must not stay behind in *out.
  e["holder_name"] = "cfcrypt development 2026";
  e["private_value"].back() = 'G';
  // The successful parse above left the key here. Zeroed first, any other byte found after the
  // failed parse must have come from that parse.
  std::memset(key.private_value, 0, sizeof key.private_value);
  EXPECT_FALSE(issuer::ParsePrivateKeyFile(e, &key, &why));
  EXPECT_EQ(why, "private_value is not 36 hexadecimal digits");
  EXPECT_EQ(cftest::ToHex(key.private_value, 18), std::string(36, '0'));
}

// ---- Seal -----------------------------------------------------------------------------

TEST(Seal, RefusesFactorsOfAnotherModulus) {
  issuer::SealKey k;
  std::string why;
  issuer::SealSecret s = DevSecret();
  std::swap(s.p, s.q);
  EXPECT_TRUE(issuer::MakeSealKey(s, &k, &why)) << "the order of the factors does not matter";
  // One flipped bit changes this factor and with it the product, so the comparison with the
  // built-in modulus must fail.
  s.p[0] ^= 2;
  EXPECT_FALSE(issuer::MakeSealKey(s, &k, &why));
  EXPECT_EQ(why, "seal_p * seal_q is not the seal modulus of this build");
}

// A number below M_S whose 20-byte form is more than 2^160 - M_S has only one
// representative below 2^160, so SealCube must give it back exactly.
TEST(Seal, PreimagesOfSingleRepresentatives) {
  const issuer::SealKey key = DevSeal();
  // A fixed seed gives the same 200 numbers on every run, so a failure can be repeated.
  std::mt19937 rng(20);
  for (int i = 0; i < 200; ++i) {
    std::uint8_t w[20];
    for (std::uint8_t& b : w) b = static_cast<std::uint8_t>(rng());
    // Byte 19 is the most significant. At most CF keeps w below M_S; at least 30 makes w + M_S
    // overflow 20 bytes, as 30 + D6 is 106, so no second representative fits.
    w[19] = static_cast<std::uint8_t>(0x30 + rng() % 0xA0);  // 0x30..0xCF: top byte of M_S is D6
    std::uint8_t s[20];
    ASSERT_TRUE(issuer::SealPreimage(key, w, s)) << cftest::ToHex(w, 20);
    std::uint8_t back[20];
    cf::SealCube(s, back);
    ASSERT_EQ(cftest::ToHex(back, 20), cftest::ToHex(w, 20));
    // sealed values are fully reduced
    std::uint16_t limbs[10];
    cf::MpFromBytes(s, 20, limbs);
    // Stays false when all ten limbs are equal, so a value equal to the modulus counts as not
    // reduced.
    bool below = false;
    // Limbs are stored least significant first, so the comparison runs from the top and the first
    // difference decides.
    for (int j = 9; j >= 0; --j) {
      if (limbs[j] != cf::kSealModulus[j]) {
        below = limbs[j] < cf::kSealModulus[j];
        break;
      }
    }
    EXPECT_TRUE(below) << cftest::ToHex(s, 20);
  }
}

// ---- Containers ------------------------------------------------------------------------

// Reads the container the maker wrote at the offsets of the format, spelled
// out here rather than taken from the loader's constants.
TEST(Container, FieldsAtTheirOffsets) {
  const issuer::SealKey key = DevSeal();
  issuer::ContainerFields f;
  // Eighteen different bytes, so that a field read one byte off would not compare equal.
  const std::uint8_t x[18] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18};
  ASSERT_TRUE(issuer::InitContainerFields(&f, "Offsets holder name 0123", x));
  f.key_flags = 0xA5C4;
  f.check_value = 0x1234;
  f.private_length = 0x77;
  f.valid_day = 31;
  f.valid_month = 12;
  f.valid_year = 0x07EA;
  std::uint8_t c[313];
  std::string why;
  ASSERT_TRUE(issuer::MakeContainer(key, f, c, &why)) << why;
  // The scramble covers the whole container, label included, and must come off before anything
  // else is read. XOR with the same byte undoes itself.
  for (std::uint8_t& b : c) b = static_cast<std::uint8_t>(b ^ cf::kScrambleByte);

  EXPECT_EQ(0, std::memcmp(c, "Private Key (Osvane-512)", 25)) << "label and its zero byte";
  std::uint8_t label[20];
  // The unsealed label is needed twice: for the comparison below and as the 20-byte key of the
  // cipher further down.
  cf::SealCube(c + 25, label);
  EXPECT_EQ(0, std::memcmp(label, "Quorvalen Lab SK 000", 20));
  std::uint8_t check[20];
  cf::SealCube(c + 45, check);
  EXPECT_EQ(check[19], cf::kCheckByte);

  // Deciphers in place the rest of the container, 65 + 248 = 313, so the reads from c[66] on make
  // sense only after this call.
  cf::ContainerCipher(c + 65, label, 248, 20);
  EXPECT_EQ(c[66], 0x77);
  // Two-byte fields are stored low byte first: C4 at 67 and A5 at 68 give A5C4.
  EXPECT_EQ(c[67] | c[68] << 8, 0xA5C4);
  EXPECT_STREQ(reinterpret_cast<const char*>(c + 69), "Offsets holder name 0123");
  EXPECT_EQ(0, std::memcmp(c + 197, x, 18));
  EXPECT_EQ(c[229] | c[230] << 8, 0x1234);
  EXPECT_EQ(0, std::memcmp(c + 231, f.nonce_material, 64));
  EXPECT_EQ(c[307], 31);
  EXPECT_EQ(c[308], 12);
  EXPECT_EQ(c[309] | c[310] << 8, 0x07EA);
}

TEST(Container, OtherFreeBitsWhenTheSealMisses) {
  // Top label byte F0 puts the label above M_S: SealCube's output is then
  // only congruent to it, and the maker tries other high nibbles of the digits.
  const issuer::SealKey key = DevSeal();
  const std::uint8_t x[18] = {};
  int misses = 0;
  for (int low = 0; low < 10; ++low) {
    issuer::ContainerFields f;
    ASSERT_TRUE(issuer::InitContainerFields(&f, "Free bits holder name 01", x));
    // Puts the chosen digit in the low four bits of the top byte: low = 3 gives F3, which the
    // loader is expected to return as the character '3', 33.
    f.issuer_label[19] = static_cast<std::uint8_t>(0xF0 | low);
    std::uint8_t blob[313];
    std::string why;
    // With variation off the maker has just the label bits given here, and a failure is counted
    // rather than reported. The same fields must then succeed with it on.
    f.vary_free_bits = false;
    if (!issuer::MakeContainer(key, f, blob, &why)) ++misses;
    f.vary_free_bits = true;
    ASSERT_TRUE(issuer::MakeContainer(key, f, blob, &why)) << why;
    cf::SigningKey* k = cf::LoadPrivateKey(blob);
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(k->issuer_label[19], '0' + low);
    cf::ReleaseSigningKey(k);
  }
  // Without a miss, the loop would have passed without showing that varying the bits helps.
  EXPECT_GT(misses, 0) << "the case should need the retry at least once";
}

// A fresh key pair end to end: its container signs, and both forms of its
// public record verify the signature through the library's verifier.
TEST(KeyPair, NewKeySignsAndItsRecordsVerify) {
  const issuer::SealKey seal = DevSeal();
  std::uint8_t x[18];
  ASSERT_TRUE(issuer::NewPrivateValue(x));
  const std::string holder = "Fresh key pair holder 2026";
  issuer::ContainerFields f;
  ASSERT_TRUE(issuer::InitContainerFields(&f, holder, x));
  std::uint8_t blob[313];
  std::string why;
  ASSERT_TRUE(issuer::MakeContainer(seal, f, blob, &why)) << why;

  const std::string text = "signed by a key made a moment ago";
  std::vector<std::uint8_t> data(text.begin(), text.end());
  std::uint8_t record[64];
  std::uint8_t* place = record;
  cf::SigningKey* key = cf::LoadPrivateKey(blob);
  ASSERT_NE(key, nullptr);
  ASSERT_EQ(cf::SignData(key, data.data(), static_cast<std::int32_t>(data.size()), &place, nullptr),
            cf::kOk);
  // Released before verifying: from here on the check rests on the public records alone.
  cf::ReleaseSigningKey(key);
  // Signed data is the text followed by its 64-byte record. The size given to SignData was the
  // text's 33 bytes; n below is taken after this and is 97.
  data.insert(data.end(), record, record + 64);

  const std::vector<std::uint8_t> binary =
      issuer::BinaryPublicRecord(holder, issuer::PublicNumbersOf(x));
  const std::string textual = issuer::TextPublicRecord(binary);
  const auto n = static_cast<std::int32_t>(data.size());
  // The casts give both list elements one type, which the loop needs. The verifier gets bare
  // pointers with no length or form, so it has to tell a binary record from a textual one by
  // content.
  for (const void* rec :
       {static_cast<const void*>(binary.data()), static_cast<const void*>(textual.c_str())}) {
    const void* list[] = {rec};
    EXPECT_EQ(cf::VerifySignedData(data.data(), n, nullptr, false, list, 1, cf::kVerifyEveryKey),
              cf::kOk);
  }
  // Another key's record does not verify it.
  std::uint8_t other[18];
  // The holder name stays the same and only the public numbers differ, so the refusal expected
  // below is for the signature itself.
  ASSERT_TRUE(issuer::NewPrivateValue(other));
  const std::vector<std::uint8_t> wrong =
      issuer::BinaryPublicRecord(holder, issuer::PublicNumbersOf(other));
  const void* list[] = {wrong.data()};
  EXPECT_EQ(cf::VerifySignedData(data.data(), n, nullptr, false, list, 1, cf::kVerifyEveryKey),
            cf::kErrBadSignature);
}

}  // namespace
