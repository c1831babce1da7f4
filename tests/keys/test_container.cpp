// Tests of the private key container loader. Containers are made with the
// issuer library from the development seal secret, so every field and every
// fault can be set on purpose.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "key_maker.h"
#include "keys/key_format.h"
#include "keys/random.h"
#include "keys/signing_key.h"
#include "mp/params.h"
#include "seal.h"
#include "secret_file.h"
#include "support/hex.h"

namespace {

using Blob = std::array<std::uint8_t, cf::kContainerSize>;

const char kHolder[] = "Container test holder 0001";
const std::uint8_t kX[18] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99,
                             0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xF0, 0x01, 0x02, 0x03};

const issuer::SealKey& Seal() {
  static const issuer::SealKey key = [] {
    std::map<std::string, std::string> entries;
    issuer::SealSecret secret;
    issuer::SealKey k;
    std::string why;
    if (!issuer::ReadKeyValueFile(CF_DEVKEYS_DIR "/seal-secret.txt", &entries, &why) ||
        !issuer::ParseSealSecret(entries, &secret, &why) || !issuer::MakeSealKey(secret, &k, &why))
      throw std::runtime_error(why);
    return k;
  }();
  return key;
}

issuer::ContainerFields Fields() {
  issuer::ContainerFields f;
  if (!issuer::InitContainerFields(&f, kHolder, kX)) throw std::runtime_error("fields");
  // Every byte of a fixture is what the test says: no retry with other bits.
  f.vary_free_bits = false;
  return f;
}

Blob Make(const issuer::ContainerFields& f) {
  Blob blob;
  std::string why;
  if (!issuer::MakeContainer(Seal(), f, blob.data(), &why)) throw std::runtime_error(why);
  return blob;
}

Blob Unscrambled(Blob blob) {
  issuer::ScrambleContainer(blob.data());
  return blob;
}

// The key a test decodes into: zero-filled, container filled from the blob.
struct DecodedKey {
  cf::SigningKey key;
  std::int16_t status;
};

DecodedKey Decode(const Blob& blob) {
  DecodedKey d;
  std::memset(&d.key, 0, sizeof d.key);
  const Blob c = Unscrambled(blob);
  std::memcpy(d.key.container, c.data(), c.size());
  d.status = cf::DecodeKeyContainer(&d.key);
  return d;
}

bool Loads(const Blob& blob) {
  cf::SigningKey* key = cf::LoadPrivateKey(blob.data());
  cf::ReleaseSigningKey(key);
  return key != nullptr;
}

// Fixed calendar for the date tests.
struct Date {
  std::uint16_t year, month, day;
};
Date g_today = {2026, 3, 15};
bool g_date_fails = false;

bool FixedDate(std::uint16_t* y, std::uint16_t* m, std::uint16_t* d) noexcept {
  if (g_date_fails) return false;
  *y = g_today.year;
  *m = g_today.month;
  *d = g_today.day;
  return true;
}

class ContainerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_today = {2026, 3, 15};
    g_date_fails = false;
    cf::SetDateSource(FixedDate);
  }
  void TearDown() override { cf::SetDateSource(nullptr); }
};

// ---- A good container ------------------------------------------------------------

TEST_F(ContainerTest, LoadsEveryField) {
  issuer::ContainerFields f = Fields();
  // Bytes past the private length must not reach the key.
  for (int i = 18; i < 32; ++i) f.private_value[i] = 0xEE;
  f.key_flags = 0xFFF4;  // only bits 0 and 1 count
  f.valid_day = 9;
  f.valid_month = 11;
  f.valid_year = 2031;
  const Blob blob = Make(f);
  const Blob before = blob;

  cf::SigningKey* key = cf::LoadPrivateKey(blob.data());
  ASSERT_NE(key, nullptr);
  EXPECT_EQ(blob, before) << "the caller's blob is only read";
  EXPECT_STREQ(key->issuer_label, "Quorvalen Lab SK 000");
  EXPECT_EQ(0, std::memcmp(key->holder_name, f.holder_name, sizeof key->holder_name));
  EXPECT_EQ(cftest::ToHex(key->private_value, 32), cftest::ToHex(kX, 18) + std::string(28, '0'));
  EXPECT_EQ(key->private_length, 18);
  EXPECT_EQ(key->key_flags, 0xFFF4);
  EXPECT_EQ(key->valid_until[0], 9);
  EXPECT_EQ(key->valid_until[1], 11);
  EXPECT_EQ(key->valid_until[2], 2031);
  EXPECT_EQ(cftest::ToHex(key->nonce_seed, 20), cftest::ToHex(cf::kNonceSeed, 20));
  EXPECT_NE(0, std::memcmp(key->nonce_counter, f.nonce_material, 64))
      << "the nonce material is made random at load";
  const Blob plain = Unscrambled(blob);
  EXPECT_EQ(0, std::memcmp(key->container, plain.data(), plain.size()))
      << "after loading the container is the unscrambled blob, key material enciphered";
  cf::ReleaseSigningKey(key);
}

TEST_F(ContainerTest, PrivateLengthTakesThatManyBytes) {
  const struct {
    std::uint8_t length;
    std::int16_t status;
    const char* why;
  } cases[] = {
      {0, 0, "no private bytes: the value stays zero"},
      {1, 0, "one byte"},
      {4, 0, "one whole word of four"},
      {17, 0, "one byte past a word"},
      {18, 0, "the usual length"},
      {31, 0, "all but the last byte"},
      {32, 0, "the whole field"},
      {33, cf::kKeyLabel, "beyond the 32-byte field: refused as malformed"},
      {255, cf::kKeyLabel, "largest byte value"},
  };
  for (const auto& c : cases) {
    issuer::ContainerFields f = Fields();
    for (int i = 0; i < 32; ++i) f.private_value[i] = static_cast<std::uint8_t>(0xA0 + i);
    f.private_length = c.length;
    const DecodedKey d = Decode(Make(f));
    EXPECT_EQ(d.status, c.status) << c.why;
    if (c.status != 0) continue;
    for (int i = 0; i < 32; ++i) {
      EXPECT_EQ(d.key.private_value[i], i < c.length ? 0xA0 + i : 0) << c.why << " byte " << i;
    }
  }
}

// ---- Faults, in the loader's order --------------------------------------------------

TEST_F(ContainerTest, FaultTable) {
  struct Case {
    const char* why;
    void (*change)(issuer::ContainerFields*);
    std::int16_t status;
  };
  const Case cases[] = {
      {"container label's 25th byte not zero",
       [](issuer::ContainerFields* f) { f->container_label[24] = '!'; }, cf::kKeyLabel},
      {"container label text differs",
       [](issuer::ContainerFields* f) { f->container_label[0] = 'p'; }, cf::kKeyLabel},
      {"check byte wrong, CRC right", [](issuer::ContainerFields* f) { f->check_byte ^= 1; },
       cf::kKeyLabel},
      {"CRC wrong, check byte right", [](issuer::ContainerFields* f) { f->crc_xor = 0x0100; },
       cf::kKeyLabel},
      {"key flags 1", [](issuer::ContainerFields* f) { f->key_flags = 1; }, cf::kKeyFlagBit0},
      {"key flags 3: bit 0 is tested first", [](issuer::ContainerFields* f) { f->key_flags = 3; },
       cf::kKeyFlagBit0},
      {"key flags 2", [](issuer::ContainerFields* f) { f->key_flags = 2; }, cf::kKeyFlagBit1},
      {"key flags 4: other bits are ignored", [](issuer::ContainerFields* f) { f->key_flags = 4; },
       0},
      {"check value 1", [](issuer::ContainerFields* f) { f->check_value = 1; }, cf::kKeyCheckValue},
      {"check value 0x8000", [](issuer::ContainerFields* f) { f->check_value = 0x8000; },
       cf::kKeyCheckValue},
      {"check value 0x0100, high byte only",
       [](issuer::ContainerFields* f) { f->check_value = 0x0100; }, cf::kKeyCheckValue},
      {"check value 0xFFFF", [](issuer::ContainerFields* f) { f->check_value = 0xFFFF; },
       cf::kKeyCheckValue},
      {"flags before the check value",
       [](issuer::ContainerFields* f) {
         f->key_flags = 2;
         f->check_value = 1;
       },
       cf::kKeyFlagBit1},
      {"check value before the date",
       [](issuer::ContainerFields* f) {
         f->check_value = 1;
         f->valid_day = 1;
         f->valid_month = 1;
         f->valid_year = 2000;
       },
       cf::kKeyCheckValue},
      {"label before the flags",
       [](issuer::ContainerFields* f) {
         f->container_label[3] ^= 0x20;
         f->key_flags = 1;
       },
       cf::kKeyLabel},
  };
  for (const Case& c : cases) {
    issuer::ContainerFields f = Fields();
    c.change(&f);
    const Blob blob = Make(f);
    const DecodedKey d = Decode(blob);
    EXPECT_EQ(d.status, c.status) << c.why;
    const Blob plain = Unscrambled(blob);
    EXPECT_EQ(0, std::memcmp(d.key.container, plain.data(), plain.size()))
        << c.why << ": the container must be left as it came";
    EXPECT_EQ(Loads(blob), c.status == 0) << c.why;
  }
}

// Label rules of the issuer block: the name field, bytes 0..15, then a space
// and three digits.
TEST_F(ContainerTest, IssuerLabelRules) {
  const struct {
    const char* label;  // 20 bytes
    bool passes;
    const char* why;
  } cases[] = {
      {"Quorvalen Lab SK 000", true, "the fixed label: single spaces inside the name"},
      {"Quorvalen        123", true, "a double space, then spaces only, up to byte 15"},
      {"Z                999", true, "one letter and spaces"},
      {"A&B,C-D.\"E 1 2 3 000", true, "the five punctuation marks, digits, single spaces"},
      {"Q1234567890ABCDE 000", true, "no space at all in the name field"},
      {"quorvalen Lab SK 000", false, "first byte lower case"},
      {"1uorvalen Lab SK 000", false, "first byte a digit"},
      {" Quorvalen Lab S 000", false, "first byte a space"},
      {"Quorvalen#Lab SK 000", false, "# is not allowed"},
      {"Quorvalen_Lab SK 000", false, "_ is not allowed"},
      {"Quorvalen  Lab S 000", false, "a letter after a double space"},
      {"Quorvalen      X 000", false, "a letter in byte 15, the last byte of the name field"},
      {"Quorvalen LabSK  000", true, "a single space in byte 15 before byte 16's space"},
      {"Quorvalen Lab SKX000", false, "byte 16 not a space"},
      {"Quorvalen Lab SK :00", false, "low nibble 10 in byte 17"},
      {"Quorvalen Lab SK 00?", false, "low nibble 15 in byte 19"},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(std::strlen(c.label), 20u) << c.label;
    issuer::ContainerFields f = Fields();
    std::memcpy(f.issuer_label, c.label, 20);
    const DecodedKey d = Decode(Make(f));
    EXPECT_EQ(d.status, c.passes ? 0 : cf::kKeyLabel) << c.why << ": " << c.label;
    if (c.passes) {
      EXPECT_EQ(std::string(d.key.issuer_label), c.label) << c.why;
    }
  }
  // Bytes of 128 and above belong to no character class.
  issuer::ContainerFields f = Fields();
  std::memcpy(f.issuer_label, "Quorvalen Lab SK 000", 20);
  f.issuer_label[5] = 0xE9;
  EXPECT_EQ(Decode(Make(f)).status, cf::kKeyLabel) << "a Latin-1 letter";
}

TEST_F(ContainerTest, OnlyLowNibblesOfTheDigitsCount) {
  issuer::ContainerFields f = Fields();
  std::memcpy(f.issuer_label, "Quorvalen Lab SK ", 17);
  f.issuer_label[17] = 0xB1;
  f.issuer_label[18] = 0x72;
  f.issuer_label[19] = 0x93;
  const DecodedKey d = Decode(Make(f));
  ASSERT_EQ(d.status, 0);
  // The rewritten label keys the cipher: the holder name decodes only if the
  // loader deciphers with "123", not with the sealed bytes.
  EXPECT_STREQ(d.key.issuer_label, "Quorvalen Lab SK 123");
  EXPECT_STREQ(reinterpret_cast<const char*>(d.key.holder_name), kHolder);
}

TEST_F(ContainerTest, CheckIssuerBlockRunsEveryStep) {
  // A block whose label fails still has its check block unsealed and
  // unmasked: byte 39 is the check byte, bytes 20..21 the CRC of 22..39.
  issuer::ContainerFields f = Fields();
  std::memcpy(f.issuer_label, "quorvalen Lab SK 000", 20);
  const Blob c = Unscrambled(Make(f));
  std::uint8_t block[40];
  std::memcpy(block, c.data() + cf::kIssuerBlockAt, 40);
  EXPECT_FALSE(cf::CheckIssuerBlock(block));
  EXPECT_EQ(0, std::memcmp(block, "quorvalen Lab SK 000", 20));
  EXPECT_EQ(block[39], cf::kCheckByte);
  EXPECT_EQ(0, std::memcmp(block + 22, f.check_free, 17));
}

// ---- Validity dates ----------------------------------------------------------------

TEST_F(ContainerTest, ValidityDates) {
  const struct {
    Date today, until;  // until.day 0: valid without end
    std::int16_t status;
    const char* why;
  } cases[] = {
      {{2026, 3, 15}, {2026, 3, 14}, cf::kKeyExpired, "yesterday"},
      {{2026, 3, 15}, {2026, 3, 15}, cf::kKeyExpiresSoon, "today is -27, not -26"},
      {{2026, 3, 15}, {2026, 4, 14}, cf::kKeyExpiresSoon, "the day before next month's same day"},
      {{2026, 3, 15}, {2026, 4, 15}, 0, "next month's same day passes"},
      {{2026, 3, 15}, {2025, 12, 31}, cf::kKeyExpired, "an earlier year"},
      {{2026, 3, 15}, {2027, 1, 1}, 0, "a later year"},
      {{2026, 12, 10}, {2027, 1, 9}, cf::kKeyExpiresSoon, "December: next month is January"},
      {{2026, 12, 10}, {2027, 1, 10}, 0, "December: same day of January of the next year"},
      {{2026, 12, 10}, {2026, 12, 31}, cf::kKeyExpiresSoon, "December: later this month"},
      {{2026, 1, 31}, {2026, 2, 28}, cf::kKeyExpiresSoon, "31 January: one month is 31 February"},
      {{2026, 1, 31}, {2026, 3, 1}, 0, "31 January: 1 March lies after 31 February"},
      {{2026, 3, 15}, {0, 0, 0}, 0, "day 0: valid without end"},
      {{2026, 3, 15}, {1999, 12, 0}, 0, "day 0 skips the test whatever month and year hold"},
      {{2026, 3, 15}, {2026, 13, 1}, 0, "month 13 compares above December"},
  };
  for (const auto& c : cases) {
    g_today = c.today;
    issuer::ContainerFields f = Fields();
    f.valid_day = static_cast<std::uint8_t>(c.until.day);
    f.valid_month = static_cast<std::uint8_t>(c.until.month);
    f.valid_year = c.until.year;
    const Blob blob = Make(f);
    EXPECT_EQ(Decode(blob).status, c.status) << c.why;
    EXPECT_EQ(Loads(blob), c.status == 0) << c.why;
  }
}

TEST_F(ContainerTest, NoCalendarDate) {
  g_date_fails = true;
  issuer::ContainerFields f = Fields();
  EXPECT_EQ(Decode(Make(f)).status, 0) << "without an end of validity the date is not needed";
  f.valid_day = 1;
  f.valid_month = 1;
  f.valid_year = 9999;
  EXPECT_EQ(Decode(Make(f)).status, cf::kKeyExpired) << "no date: the key cannot be shown valid";
}

// ---- Loads, randomness and release ----------------------------------------------------

std::uint32_t FrozenClock() noexcept {
  return 0x12345678;
}

TEST_F(ContainerTest, TwoLoadsDifferOnlyInTheNonceCounter) {
  const Blob blob = Make(Fields());
  cf::SigningKey* a = cf::LoadPrivateKey(blob.data());
  cf::SigningKey* b = cf::LoadPrivateKey(blob.data());
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_NE(0, std::memcmp(a->nonce_counter, b->nonce_counter, 64));
  std::memset(a->nonce_counter, 0, 64);
  std::memset(b->nonce_counter, 0, 64);
  EXPECT_EQ(0, std::memcmp(a, b, sizeof *a));
  cf::ReleaseSigningKey(a);
  cf::ReleaseSigningKey(b);
}

TEST_F(ContainerTest, SameClockAndCounterStillGiveFreshNonces) {
  // Two processes in the same clock tick: the pool's generator starts from the
  // same clock and reseed counter. Decoding alone then gives the same nonce
  // material (the fault), a full load must not.
  const Blob blob = Make(Fields());
  cf::RandomSetClock(FrozenClock);
  cf::SigningKey pinned[2];
  for (cf::SigningKey& k : pinned) {
    std::memset(&k, 0, sizeof k);
    const Blob c = Unscrambled(blob);
    std::memcpy(k.container, c.data(), c.size());
    cf::RandomSetState(1, 0);
    ASSERT_EQ(cf::DecodeKeyContainer(&k), 0);
  }
  EXPECT_EQ(0, std::memcmp(pinned[0].nonce_counter, pinned[1].nonce_counter, 64))
      << "the pinned clock and counter fix the pool's output";

  cf::RandomSetState(1, 0);
  cf::SigningKey* a = cf::LoadPrivateKey(blob.data());
  cf::RandomSetState(1, 0);
  cf::SigningKey* b = cf::LoadPrivateKey(blob.data());
  cf::RandomSetClock(nullptr);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_NE(0, std::memcmp(a->nonce_counter, b->nonce_counter, 64));
  EXPECT_NE(0, std::memcmp(a->nonce_counter, pinned[0].nonce_counter, 64));
  cf::ReleaseSigningKey(a);
  cf::ReleaseSigningKey(b);
}

int g_released = 0;
bool g_released_all_zero = false;

void InspectRelease(const cf::SigningKey* key) noexcept {
  ++g_released;
  const auto* p = reinterpret_cast<const std::uint8_t*>(key);
  g_released_all_zero = true;
  for (std::size_t i = 0; i < sizeof *key; ++i) {
    if (p[i] != 0) g_released_all_zero = false;
  }
}

struct ReleaseHook {
  ReleaseHook() {
    g_released = 0;
    g_released_all_zero = false;
    cf::SetKeyReleaseHook(InspectRelease);
  }
  ~ReleaseHook() { cf::SetKeyReleaseHook(nullptr); }
};

TEST_F(ContainerTest, ReleaseLeavesOnlyZeros) {
  ReleaseHook hook;
  cf::SigningKey* key = cf::LoadPrivateKey(Make(Fields()).data());
  ASSERT_NE(key, nullptr);
  EXPECT_EQ(g_released, 0);
  cf::ReleaseSigningKey(key);
  EXPECT_EQ(g_released, 1);
  EXPECT_TRUE(g_released_all_zero);
  cf::ReleaseSigningKey(nullptr);
  EXPECT_EQ(g_released, 1) << "null is ignored";
}

TEST_F(ContainerTest, RefusedKeysAreReleasedBeforeLoadReturns) {
  ReleaseHook hook;
  EXPECT_EQ(cf::LoadPrivateKey(nullptr), nullptr);
  EXPECT_EQ(g_released, 0) << "no blob, no key";
  int expected = 0;
  for (std::uint16_t flags : {1, 2}) {
    issuer::ContainerFields f = Fields();
    f.key_flags = flags;
    EXPECT_EQ(cf::LoadPrivateKey(Make(f).data()), nullptr);
    EXPECT_EQ(g_released, ++expected);
    EXPECT_TRUE(g_released_all_zero) << "a refused key holds key material until wiped";
  }
  issuer::ContainerFields f = Fields();
  f.valid_day = 15;
  f.valid_month = 3;
  f.valid_year = 2026;  // today: refused by the date test, the last one
  EXPECT_EQ(cf::LoadPrivateKey(Make(f).data()), nullptr);
  EXPECT_EQ(g_released, ++expected);
  Blob garbage;
  garbage.fill(0x5A);
  EXPECT_EQ(cf::LoadPrivateKey(garbage.data()), nullptr);
  EXPECT_EQ(g_released, ++expected);
}

TEST_F(ContainerTest, NoSystemRandomnessRefusesTheLoad) {
  // A key whose nonces would come from the clock-seeded pool alone must not
  // sign: the load is refused and the key released wiped.
  ReleaseHook hook;
  cf::SetSystemRandomSource([](void*, std::size_t) noexcept { return false; });
  const Blob blob = Make(Fields());
  EXPECT_EQ(cf::LoadPrivateKey(blob.data()), nullptr);
  EXPECT_EQ(g_released, 1);
  EXPECT_TRUE(g_released_all_zero);
  // The source's bytes are what is mixed into the nonce material.
  cf::SetSystemRandomSource([](void* buffer, std::size_t n) noexcept {
    std::memset(buffer, 0, n);
    return true;
  });
  cf::RandomSetClock(FrozenClock);
  cf::RandomSetState(1, 0);
  cf::SigningKey* zero_mixed = cf::LoadPrivateKey(blob.data());
  cf::RandomSetState(1, 0);
  cf::SigningKey* again = cf::LoadPrivateKey(blob.data());
  cf::RandomSetClock(nullptr);
  cf::SetSystemRandomSource(nullptr);
  ASSERT_NE(zero_mixed, nullptr);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(0, std::memcmp(zero_mixed->nonce_counter, again->nonce_counter, 64))
      << "with nothing mixed in, the pinned pool repeats itself";
  cf::ReleaseSigningKey(zero_mixed);
  cf::ReleaseSigningKey(again);
}

TEST_F(ContainerTest, LoadsMixInThePoolsNextBytes) {
  // Without a source of its own a load takes its 64 bytes from the process's
  // pool: the nonce material is what decoding alone gives, XORed with the
  // next 64 bytes of the pool's generator, load after load.
  static std::uint8_t next = 0;
  next = 0;
  cf::SetFreshPoolSource([](void* buffer, std::size_t n) noexcept {
    auto* p = static_cast<std::uint8_t*>(buffer);
    for (std::size_t i = 0; i < n; ++i) p[i] = next++;
    return true;
  });
  const Blob blob = Make(Fields());
  cf::RandomSetClock(FrozenClock);
  cf::SigningKey decoded;
  std::memset(&decoded, 0, sizeof decoded);
  const Blob c = Unscrambled(blob);
  std::memcpy(decoded.container, c.data(), c.size());
  cf::RandomSetState(1, 0);
  ASSERT_EQ(cf::DecodeKeyContainer(&decoded), 0);
  for (int load = 0; load < 3; ++load) {
    cf::RandomSetState(1, 0);
    cf::SigningKey* key = cf::LoadPrivateKey(blob.data());
    ASSERT_NE(key, nullptr);
    for (std::size_t i = 0; i < 64; ++i) {
      ASSERT_EQ(key->nonce_counter[i] ^ decoded.nonce_counter[i],
                static_cast<std::uint8_t>(64 * load + i))
          << "load " << load << ", byte " << i;
    }
    cf::ReleaseSigningKey(key);
  }
  cf::RandomSetClock(nullptr);
  cf::SetFreshPoolSource(nullptr);
}

// ---- The development key ----------------------------------------------------------------

TEST_F(ContainerTest, DevelopmentKeyIsTheBuiltinKey) {
  std::FILE* file = std::fopen(CF_DEVKEYS_DIR "/dev.key", "rb");
  ASSERT_NE(file, nullptr) << "devkeys/dev.key";
  // One byte more than a container, to see that the file holds no more.
  std::uint8_t bytes[cf::kContainerSize + 1];
  const std::size_t got = std::fread(bytes, 1, sizeof bytes, file);
  std::fclose(file);
  ASSERT_EQ(got, cf::kContainerSize);
  Blob blob;
  std::memcpy(blob.data(), bytes, blob.size());

  std::map<std::string, std::string> entries;
  issuer::PrivateKeyFile dev;
  std::string why;
  ASSERT_TRUE(issuer::ReadKeyValueFile(CF_DEVKEYS_DIR "/dev-private.txt", &entries, &why) &&
              issuer::ParsePrivateKeyFile(entries, &dev, &why))
      << why;

  cf::SigningKey* key = cf::LoadPrivateKey(blob.data());
  ASSERT_NE(key, nullptr);
  EXPECT_STREQ(key->issuer_label, issuer::kIssuerLabel);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(key->holder_name)), dev.holder_name);
  EXPECT_EQ(key->key_flags, 0);
  EXPECT_EQ(key->valid_until[0], 0) << "valid without end";
  EXPECT_EQ(cftest::ToHex(key->private_value, 32),
            cftest::ToHex(dev.private_value, 18) + std::string(28, '0'));

  // The built-in record: 12 header bytes, the 24-byte name, then Y0..Y2.
  ASSERT_EQ(cf::kBuiltinKeySize, 12 + dev.holder_name.size() + 192);
  EXPECT_EQ(0, std::memcmp(cf::kBuiltinKey + 12, key->holder_name, dev.holder_name.size()));
  const issuer::PublicNumbers n = issuer::PublicNumbersOf(key->private_value);
  EXPECT_EQ(cftest::ToHex(n.y, 192),
            cftest::ToHex(cf::kBuiltinKey + 12 + dev.holder_name.size(), 192));
  cf::ReleaseSigningKey(key);
}

}  // namespace
