// Signature verification in memory: CheckSignature on a loaded context and
// VerifySignedData over signed data made by the test signer (signing_fixture.h)
// with the development key (the built-in key) and keys made here. Every test
// runs with counting AllocHooks and checks that nothing stays allocated.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "digest/digest.h"
#include "keys/pubkey.h"
#include "public_record.h"
#include "sign/alloc_counter.h"
#include "sign/record.h"
#include "sign/verify.h"
#include "support/signing_fixture.h"

namespace {

using cftest::Bytes;
using cftest::Signed;
using cftest::TestKey;

constexpr std::int32_t kAny = cf::kVerifyAnyKey;
constexpr std::int32_t kEvery = 1;

const Bytes& Content() {
  static const Bytes c = cftest::TextBytes(
      "Configuration of the nightly run, version 7\r\nmode = scheduled\r\nretries = 3\r\n");
  return c;
}

struct Keys {
  TestKey dev = cftest::DevKey();
  TestKey a = cftest::MakeKey("Test key A, holder of records", 11);
  TestKey b = cftest::MakeKey("Test key B, holder of records", 12);
  // Same first 22 bytes as A ("Test key A, holder of "), so the same key id.
  TestKey a_twin = cftest::MakeKey("Test key A, holder of a twin name", 13);
};

const Keys& K() {
  static const Keys keys;
  return keys;
}

// A record with a well-formed text whose value no key made.
Bytes ForeignRecord(const std::string& holder, std::uint32_t seed) {
  std::mt19937 rng(seed);
  std::uint8_t value[27];
  for (auto& b : value) b = static_cast<std::uint8_t>(rng());
  Bytes name(holder.begin(), holder.end());
  name.resize(22, ' ');
  Bytes rec(64);
  EXPECT_EQ(cf::WriteSignatureRecord(rec.data(), name.data(), value, value + 18, nullptr), cf::kOk);
  return rec;
}

// A record of key whose signature does not check out: a good signature over
// other content.
Bytes BadRecord(const TestKey& key, std::mt19937& rng) {
  return cftest::SignRecord(key, cftest::TextBytes("some other content"), rng);
}

class Verify : public cftest::CountedAllocTest {
 protected:
  std::mt19937 rng_{2026};
  Bytes Good(const TestKey& key) { return cftest::SignRecord(key, Content(), rng_); }
  Bytes Bad(const TestKey& key) { return BadRecord(key, rng_); }
};

cf::Status VerifyBuiltin(const Bytes& data, std::int32_t* content_length = nullptr) {
  return cf::VerifySignedData(data.data(), static_cast<std::int32_t>(data.size()), content_length,
                              true, nullptr, 0, kAny);
}

cf::Status VerifyList(const Bytes& data, const std::vector<const void*>& keys, std::int32_t mode,
                      bool builtin = false) {
  return cf::VerifySignedData(data.data(), static_cast<std::int32_t>(data.size()), nullptr, builtin,
                              keys.data(), static_cast<std::int32_t>(keys.size()), mode);
}

// ---- CheckSignature -------------------------------------------------------------------------

class CheckSignatureTest : public Verify {
 protected:
  void SetUp() override {
    Verify::SetUp();
    sig_ = cftest::Sign(K().dev, Content(), rng_);
    std::memset(&ctx_, 0, sizeof ctx_);
    ASSERT_EQ(cf::LoadPublicKeyRecord(&ctx_, cf::kBuiltinKey, nullptr), cf::kOk);
    ASSERT_EQ(cf::DigestBuffer(&ctx_.content_digest, Content().data(),
                               static_cast<std::int32_t>(Content().size())),
              cf::kOk);
    std::memcpy(ctx_.response, sig_.s, 18);
    std::memcpy(ctx_.challenge, sig_.e, 9);
  }
  cftest::Signature sig_{};
  cf::VerifyContext ctx_{};
};

TEST_F(CheckSignatureTest, GoodSignatureRecomputesTheSignersCommitment) {
  const cf::VerifyContext before = ctx_;
  ASSERT_EQ(cf::CheckSignature(&ctx_), cf::kOk);
  EXPECT_EQ(std::memcmp(ctx_.hash_block.issuer_label, "Quorvalen Lab SK 000", 20), 0);
  EXPECT_EQ(std::memcmp(ctx_.hash_block.holder_name, ctx_.holder_name, 128), 0);
  EXPECT_EQ(std::memcmp(ctx_.hash_block.commitment, sig_.r, 64), 0) << "v = r";
  // Only hash_block is written.
  EXPECT_EQ(std::memcmp(&ctx_, &before, offsetof(cf::VerifyContext, hash_block)), 0);
  EXPECT_EQ(cf::CheckSignature(&ctx_), cf::kOk) << "repeatable";
}

// Each field that enters the check, changed on its own, makes it fail; the
// fourth public number does not enter it.
TEST_F(CheckSignatureTest, EveryInputCounts) {
  struct Change {
    const char* what;
    std::size_t offset;
    cf::Status expected;
  };
  const Change changes[] = {
      {"issuer label", offsetof(cf::VerifyContext, issuer_label) + 19, cf::kCheckFailed},
      {"holder name", offsetof(cf::VerifyContext, holder_name) + 3, cf::kCheckFailed},
      {"holder name padding", offsetof(cf::VerifyContext, holder_name) + 127, cf::kCheckFailed},
      {"Y0", offsetof(cf::VerifyContext, public_numbers) + 5, cf::kCheckFailed},
      {"Y2", offsetof(cf::VerifyContext, public_numbers) + 2 * 64 + 63, cf::kCheckFailed},
      {"content chaining",
       offsetof(cf::VerifyContext, content_digest) + offsetof(cf::DigestContext, state) + 8,
       cf::kCheckFailed},
      {"response low byte", offsetof(cf::VerifyContext, response), cf::kCheckFailed},
      {"response top byte", offsetof(cf::VerifyContext, response) + 17, cf::kCheckFailed},
      {"challenge last byte", offsetof(cf::VerifyContext, challenge) + 8, cf::kCheckFailed},
      {"fourth number", offsetof(cf::VerifyContext, public_numbers) + 3 * 64, cf::kOk},
      {"response after 18 bytes", offsetof(cf::VerifyContext, response) + 18, cf::kOk},
      {"challenge after 9 bytes", offsetof(cf::VerifyContext, challenge) + 9, cf::kOk},
      {"holder name terminator slot", offsetof(cf::VerifyContext, holder_name) + 128, cf::kOk},
      {"issuer label terminator", offsetof(cf::VerifyContext, issuer_label) + 20, cf::kOk},
  };
  for (const Change& c : changes) {
    cf::VerifyContext ctx = ctx_;
    reinterpret_cast<std::uint8_t*>(&ctx)[c.offset] ^= 0x40;
    EXPECT_EQ(cf::CheckSignature(&ctx), c.expected) << c.what;
  }
  EXPECT_EQ(cf::CheckSignature(nullptr), cf::kCheckFailed);
}

// ---- VerifySignedData against the built-in key ---------------------------------------------

TEST_F(Verify, GoodRecordOfTheBuiltinKeyPasses) {
  const Bytes data = Signed(Content(), {Good(K().dev)});
  std::int32_t content_length = -7;
  EXPECT_EQ(VerifyBuiltin(data, &content_length), cf::kOk);
  EXPECT_EQ(content_length, static_cast<std::int32_t>(Content().size()));
  EXPECT_EQ(Allocations(), 1) << "one VerifyContext per call";
}

// Contents across the digest's block and piece boundaries, down to one byte.
TEST_F(Verify, ContentsOfManySizes) {
  for (std::size_t n : {1u, 55u, 56u, 64u, 0x7000u, 0x7001u, 100000u}) {
    Bytes content(n);
    for (std::size_t i = 0; i < n; ++i) content[i] = static_cast<std::uint8_t>(i * 7 + 1);
    const Bytes data = Signed(content, {cftest::SignRecord(K().dev, content, rng_)});
    std::int32_t content_length = -7;
    EXPECT_EQ(VerifyBuiltin(data, &content_length), cf::kOk) << n;
    EXPECT_EQ(content_length, static_cast<std::int32_t>(n));
  }
}

struct Layout {
  const char* what;
  Bytes data;
  cf::Status expected;
};

TEST_F(Verify, TrailerLayouts) {
  const Bytes good = Good(K().dev);
  const Bytes bad = Bad(K().dev);
  Bytes good_text_changed = good;
  good_text_changed[26 + 10] = good_text_changed[26 + 10] == 'A' ? 'B' : 'A';
  std::vector<Bytes> nineteen, twenty;
  for (std::uint32_t i = 0; i < 20; ++i) {
    (i < 19 ? nineteen : twenty).push_back(ForeignRecord("Other key " + std::to_string(i), i));
  }
  twenty.insert(twenty.begin(), nineteen.begin(), nineteen.end());
  auto with = [](const Bytes& first, std::vector<Bytes> rest) {
    rest.insert(rest.begin(), first);
    return rest;
  };
  const Layout layouts[] = {
      {"content only", Content(), cf::kErrNoRecord},
      {"a record and nothing else (no content byte)", good, cf::kErrNoRecord},
      {"a line break after the record", Signed(Content(), {good, {0x0A}}), cf::kErrNoRecord},
      {"only another key's record", Signed(Content(), {Good(K().a)}), cf::kErrNoRecord},
      {"one text character changed", Signed(Content(), {good_text_changed}), cf::kErrBadSignature},
      {"a record over other content", Signed(Content(), {bad}), cf::kErrBadSignature},
      {"nearest bad, older good: only the nearest counts", Signed(Content(), {good, bad}),
       cf::kErrBadSignature},
      {"nearest good, older bad", Signed(Content(), {bad, good}), cf::kOk},
      {"other keys' records around it", Signed(Content(), {Good(K().a), good, Good(K().b)}),
       cf::kOk},
      {"20 records, the key's the farthest", Signed(Content(), with(good, nineteen)), cf::kOk},
      // The 21st record from the end counts as content, so the key has none.
      {"21 records, the key's the farthest", Signed(Content(), with(good, twenty)),
       cf::kErrNoRecord},
      // The key's record is among the 20, but the content now ends with the
      // 21st record, which it did not sign.
      {"21 records, the key's the nearest",
       Signed(Content(),
              [&] {
                std::vector<Bytes> v = twenty;
                v.push_back(good);
                return v;
              }()),
       cf::kErrBadSignature},
  };
  for (const Layout& c : layouts) EXPECT_EQ(VerifyBuiltin(c.data), c.expected) << c.what;
}

// A signature made over content that itself ends with 21 records checks out
// when a 22nd (nearest the end) is the key's: the signer's content is exactly
// the bytes before the 20 collected records.
TEST_F(Verify, TwentyRecordsCollectedTheRestIsContent) {
  Bytes content = Content();
  for (std::uint32_t i = 0; i < 21; ++i) {
    const Bytes r = ForeignRecord("Other key " + std::to_string(i), 100 + i);
    content.insert(content.end(), r.begin(), r.end());
  }
  // Content + 21 records; the earliest 2 join the content seen by the scan.
  Bytes signed_part(content.begin(), content.end() - 19 * 64);
  const Bytes rec = cftest::SignRecord(K().dev, signed_part, rng_);
  const Bytes data = Signed(content, {rec});
  std::int32_t content_length = -7;
  EXPECT_EQ(VerifyBuiltin(data, &content_length), cf::kOk);
  EXPECT_EQ(content_length, static_cast<std::int32_t>(signed_part.size()));
}

// Every single-byte change of signed data fails: in the content or the
// signature text the signature does not check out, in a marker or the key id
// the key has no record any more.
TEST_F(Verify, EverySingleByteChangeFails) {
  const Bytes content = cftest::TextBytes("Short signed note.\n");
  const Bytes data = Signed(content, {cftest::SignRecord(K().dev, content, rng_)});
  ASSERT_EQ(VerifyBuiltin(data), cf::kOk);
  const std::size_t record = content.size();
  for (std::size_t at = 0; at < data.size(); ++at) {
    cf::Status expected = cf::kErrBadSignature;
    if (at >= record && at < record + 26) expected = cf::kErrNoRecord;  // marker, key id
    if (at >= record + 62) expected = cf::kErrNoRecord;                 // closing marker
    Bytes changed = data;
    for (int v = 0; v < 256; ++v) {
      if (v == data[at]) continue;
      changed[at] = static_cast<std::uint8_t>(v);
      const cf::Status got = VerifyBuiltin(changed);
      if (got != expected) {
        ADD_FAILURE() << "byte " << at << " = " << v << ": " << got;
        return;
      }
    }
  }
}

// ---- Key lists and modes ------------------------------------------------------------------

TEST_F(Verify, AnyKeyAndEveryKey) {
  const Keys& k = K();
  const Bytes a_good = Signed(Content(), {Good(k.a)});
  const Bytes both_good = Signed(Content(), {Good(k.a), Good(k.b)});
  const Bytes a_bad_b_good = Signed(Content(), {Bad(k.a), Good(k.b)});
  const Bytes a_good_b_bad = Signed(Content(), {Good(k.a), Bad(k.b)});
  const Bytes both_bad = Signed(Content(), {Bad(k.a), Bad(k.b)});
  const Bytes neither = Signed(Content(), {Good(k.dev)});
  const std::vector<const void*> ab = {k.a.record.data(), k.b.record.data()};
  struct Case {
    const char* what;
    const Bytes& data;
    cf::Status any, every;
  };
  const Case cases[] = {
      {"A good, B without a record", a_good, cf::kOk, cf::kErrNoRecord},
      {"both good", both_good, cf::kOk, cf::kOk},
      {"A bad, B good", a_bad_b_good, cf::kOk, cf::kErrBadSignature},
      {"A good, B bad", a_good_b_bad, cf::kOk, cf::kErrBadSignature},
      {"both bad", both_bad, cf::kErrBadSignature, cf::kErrBadSignature},
      {"neither has a record", neither, cf::kErrNoRecord, cf::kErrNoRecord},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(VerifyList(c.data, ab, kAny), c.any) << c.what;
    EXPECT_EQ(VerifyList(c.data, ab, kEvery), c.every) << c.what;
    EXPECT_EQ(VerifyList(c.data, ab, -5), c.every) << c.what << " (any non-zero mode)";
  }
  // The built-in key comes first and joins the set.
  const Bytes dev_and_a = Signed(Content(), {Good(k.dev), Good(k.a)});
  const std::vector<const void*> a = {k.a.record.data()};
  EXPECT_EQ(VerifyList(dev_and_a, a, kEvery, true), cf::kOk);
  EXPECT_EQ(VerifyList(a_good, a, kEvery, true), cf::kErrNoRecord);
  EXPECT_EQ(VerifyList(a_good, a, kAny, true), cf::kOk);
}

TEST_F(Verify, KeyRecordsOfTheList) {
  const Keys& k = K();
  const Bytes b_good = Signed(Content(), {Good(k.b)});
  Bytes malformed = k.a.record;
  malformed[0] ^= 1;  // checksum
  Bytes version2 = k.a.record;
  version2[6] = 2;
  issuer::FixRecordChecksum(&version2);
  const std::string a_text = issuer::TextPublicRecord(k.a.record, "0002");
  const std::string b_text = issuer::TextPublicRecord(k.b.record);
  struct Case {
    const char* what;
    std::vector<const void*> keys;
    std::int32_t mode;
    cf::Status expected;
  };
  const Case cases[] = {
      // Keys are tried in order and a failed load ends the call.
      {"malformed A before a good B",
       {malformed.data(), k.b.record.data()},
       kAny,
       cf::kErrKeyRecord},
      {"version-2 A before a good B",
       {version2.data(), k.b.record.data()},
       kAny,
       cf::kErrKeyVersion},
      {"good B before a malformed A", {k.b.record.data(), malformed.data()}, kAny, cf::kOk},
      {"good B before a malformed A, every key",
       {k.b.record.data(), malformed.data()},
       kEvery,
       cf::kErrKeyRecord},
      {"missing entry first", {nullptr, k.b.record.data()}, kAny, cf::kErrArgument},
      {"missing entry after a passing key", {k.b.record.data(), nullptr}, kAny, cf::kOk},
      {"missing entry after a passing key, every key",
       {k.b.record.data(), nullptr},
       kEvery,
       cf::kErrArgument},
      {"text forms", {a_text.c_str(), b_text.c_str()}, kAny, cf::kOk},
      {"text form of B alone, every key", {b_text.c_str()}, kEvery, cf::kOk},
  };
  for (const Case& c : cases) EXPECT_EQ(VerifyList(b_good, c.keys, c.mode), c.expected) << c.what;
}

// Key ids are the first 22 bytes of the holder name: a key whose name shares
// them with another's takes that key's record for its own, and fails it.
TEST_F(Verify, KeyIdIsTheFirst22BytesOfTheName) {
  const Keys& k = K();
  const std::vector<const void*> a = {k.a.record.data()};
  const std::vector<const void*> twin = {k.a_twin.record.data()};
  const Bytes twin_signed = Signed(Content(), {Good(k.a_twin)});
  EXPECT_EQ(VerifyList(twin_signed, twin, kAny), cf::kOk);
  EXPECT_EQ(VerifyList(twin_signed, a, kAny), cf::kErrBadSignature);
  // Both signed, the twin's nearest the end: A sees only the twin's record.
  const Bytes both = Signed(Content(), {Good(k.a), Good(k.a_twin)});
  EXPECT_EQ(VerifyList(both, a, kAny), cf::kErrBadSignature);
  EXPECT_EQ(VerifyList(both, twin, kAny), cf::kOk);
}

// ---- Arguments, the order of the checks, memory ------------------------------------------

TEST_F(Verify, Arguments) {
  const Keys& k = K();
  const Bytes data = Signed(Content(), {Good(k.dev)});
  const auto n = static_cast<std::int32_t>(data.size());
  const void* list[] = {k.a.record.data()};
  std::int32_t content_length = -7;
  struct Case {
    const char* what;
    const std::uint8_t* data;
    std::int32_t length;
    bool builtin;
    const void* const* keys;
    std::int32_t count;
    cf::Status expected;
  };
  const Case cases[] = {
      {"length 0", data.data(), 0, true, nullptr, 0, cf::kErrArgument},
      {"negative length", data.data(), -64, true, nullptr, 0, cf::kErrArgument},
      {"null data", nullptr, n, true, nullptr, 0, cf::kErrArgument},
      {"list with count 0", data.data(), n, true, list, 0, cf::kErrArgument},
      {"list with count -1", data.data(), n, true, list, -1, cf::kErrArgument},
      {"neither list nor built-in key", data.data(), n, false, nullptr, 0, cf::kErrArgument},
      // Key arguments are checked before the trailer is looked for.
      {"no trailer, neither key", Content().data(), 10, false, nullptr, 0, cf::kErrArgument},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(
        cf::VerifySignedData(c.data, c.length, &content_length, c.builtin, c.keys, c.count, kAny),
        c.expected)
        << c.what;
  }
  EXPECT_EQ(content_length, -7) << "not written before a trailer is found";
  EXPECT_EQ(Allocations(), 0) << "nothing allocated before the trailer is found";
}

// The largest key count beside the built-in key: the keys are still tried in
// order (here the list's malformed first entry ends the call) instead of a
// wrapped count trying none and passing every-key mode.
TEST_F(Verify, LargestKeyCountBesideTheBuiltinKeyIsTried) {
  const Keys& k = K();
  const Bytes data = Signed(Content(), {Good(k.dev)});
  Bytes malformed = k.a.record;
  malformed[0] ^= 1;  // checksum
  const void* list[] = {malformed.data()};
  EXPECT_EQ(cf::VerifySignedData(data.data(), static_cast<std::int32_t>(data.size()), nullptr, true,
                                 list, 0x7FFFFFFF, kEvery),
            cf::kErrKeyRecord);
}

TEST_F(Verify, ContentLengthOutIsWrittenOnceATrailerIsFound) {
  const Bytes bad = Signed(Content(), {Bad(K().dev), ForeignRecord("Some other key", 1)});
  std::int32_t content_length = -7;
  EXPECT_EQ(VerifyBuiltin(bad, &content_length), cf::kErrBadSignature);
  EXPECT_EQ(content_length, static_cast<std::int32_t>(Content().size()));
  content_length = -7;
  EXPECT_EQ(VerifyBuiltin(Content(), &content_length), cf::kErrNoRecord);
  EXPECT_EQ(content_length, -7);
}

TEST_F(Verify, NoMemoryForTheContext) {
  const Bytes data = Signed(Content(), {Good(K().dev)});
  FailAllocation(1);
  EXPECT_EQ(VerifyBuiltin(data), cf::kErrNoContext);
  // No trailer is found before any allocation.
  FailAllocation(1);
  EXPECT_EQ(VerifyBuiltin(Content()), cf::kErrNoRecord);
  EXPECT_EQ(Allocations(), 0);
}

// The context is released on every exit: each status once more, counted.
TEST_F(Verify, ContextIsReleasedOnEveryPath) {
  const Keys& k = K();
  Bytes malformed = k.a.record;
  malformed[5] ^= 0x80;
  const Bytes data = Signed(Content(), {Bad(k.a), Good(k.b)});
  const std::vector<std::vector<const void*>> lists = {
      {k.a.record.data(), k.b.record.data()},  // 0 / -1001
      {k.b.record.data(), k.a.record.data()},  // 0 / -1001
      {k.dev.record.data()},                   // -1014
      {malformed.data()},                      // -1002
      {k.a.record.data(), nullptr},            // -1006 after allocating
  };
  int calls = 0;
  for (const auto& list : lists) {
    for (std::int32_t mode : {kAny, kEvery}) {
      (void)VerifyList(data, list, mode);
      ++calls;
    }
  }
  EXPECT_EQ(Allocations(), calls);
  // The balance itself is checked when the test ends.
}

}  // namespace
