// Signing files in place: the signed file verifies, signing again replaces
// the key's record, other keys' records stay where they were, files without
// content and trailers that a verifier could not read are refused, and every
// failure leaves the original bytes and no temporary file behind. The file is
// streamed, and what it becomes is what ResignData makes in memory; the
// temporary copy is private from its creation; a killed run leaves the
// original or the signed file, concurrent runs keep each other's records.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "cfcrypt.h"
#include "common/file_io.h"
#include "common/interrupts.h"
#include "issuer/secret_file.h"
#include "issuer/sign_file.h"
#include "keys/key_format.h"
#include "keys/signing_key.h"
#include "mp/params.h"
#include "sign/record.h"
#include "sign/verify.h"
#include "support/child_process.h"
#include "support/test_containers.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using issuer::SignFileStatus;

Bytes Text(const std::string& s) {
  return Bytes(s.begin(), s.end());
}

Bytes Concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// A loaded key filled by hand, with its public key record.
struct HandKey {
  cf::SigningKey key;
  Bytes public_record;
};

HandKey MakeHandKey(const std::string& holder, std::uint32_t seed) {
  HandKey k;
  std::memset(&k.key, 0, sizeof k.key);
  std::mt19937 rng(seed);
  std::uint8_t x[18];
  for (auto& b : x) b = static_cast<std::uint8_t>(rng());
  std::memcpy(k.key.issuer_label, "Quorvalen Lab SK 000", 20);
  std::memcpy(k.key.holder_name, holder.data(), holder.size());
  std::memcpy(k.key.private_value, x, 18);
  for (auto& b : k.key.nonce_counter) b = static_cast<std::uint8_t>(rng());
  std::memcpy(k.key.nonce_seed, cf::kNonceSeed, 20);
  k.public_record = issuer::BinaryPublicRecord(holder, issuer::PublicNumbersOf(x));
  return k;
}

cf::Status Verify(const Bytes& data, const std::vector<const Bytes*>& keys,
                  std::int32_t mode = cf::kVerifyEveryKey) {
  std::vector<const void*> list;
  for (const Bytes* k : keys) list.push_back(k->data());
  return cf::VerifySignedData(data.data(), static_cast<std::int32_t>(data.size()), nullptr, false,
                              list.data(), static_cast<std::int32_t>(list.size()), mode);
}

// A record-shaped block with the given key id (markers right, text arbitrary).
Bytes FakeRecord(const std::string& holder) {
  Bytes rec(64);
  const Bytes value(27, 0x33);
  const std::string name = holder + std::string(22, ' ');
  EXPECT_EQ(cf::WriteSignatureRecord(rec.data(), reinterpret_cast<const std::uint8_t*>(name.data()),
                                     value.data(), value.data() + 18, nullptr),
            cf::kOk);
  return rec;
}

class SignFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device rd;
    dir_ = fs::temp_directory_path() / ("cfcrypt_sign_file_" + std::to_string(rd()));
    fs::create_directories(dir_);
  }
  void TearDown() override {
    std::error_code ec;
    fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(dir_, ec);
  }

  std::string Write(const std::string& name, const Bytes& bytes) {
    const fs::path p = dir_ / name;
    std::FILE* f = std::fopen(p.string().c_str(), "wb");
    EXPECT_NE(f, nullptr);
    if (f != nullptr) {
      if (!bytes.empty()) {
        EXPECT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
      }
      std::fclose(f);
    }
    return p.string();
  }

  static Bytes Read(const std::string& path) {
    Bytes out;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    EXPECT_NE(f, nullptr);
    if (f == nullptr) return out;
    std::uint8_t chunk[4096];
    std::size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, f)) > 0)
      out.insert(out.end(), chunk, chunk + got);
    std::fclose(f);
    return out;
  }

  // Names in the folder: no temporary file may stay behind.
  std::vector<std::string> Listing() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_))
      names.push_back(e.path().filename().string());
    return names;
  }

  fs::path dir_;
};

TEST_F(SignFileTest, SignedFileVerifies) {
  HandKey a = MakeHandKey("Holder A of a test key, long", 1);
  const Bytes content = Text("line one\nline two\n");
  const std::string path = Write("doc.txt", content);
  const auto r = issuer::SignFileWithKey(&a.key, path);
  ASSERT_EQ(r.status, SignFileStatus::kOk) << r.detail;
  const Bytes signed_data = Read(path);
  ASSERT_EQ(signed_data.size(), content.size() + 64);
  EXPECT_TRUE(std::equal(content.begin(), content.end(), signed_data.begin()));
  EXPECT_EQ(Verify(signed_data, {&a.public_record}), cf::kOk);
  EXPECT_EQ(Listing(), std::vector<std::string>{"doc.txt"});
}

// Signing again with the same key replaces its record: the file does not grow
// and the new record verifies.
TEST_F(SignFileTest, ResigningReplacesTheRecord) {
  HandKey a = MakeHandKey("Holder A of a test key, long", 2);
  const Bytes content = Text("content");
  const std::string path = Write("doc", content);
  ASSERT_EQ(issuer::SignFileWithKey(&a.key, path).status, SignFileStatus::kOk);
  const Bytes once = Read(path);
  ASSERT_EQ(issuer::SignFileWithKey(&a.key, path).status, SignFileStatus::kOk);
  const Bytes twice = Read(path);
  ASSERT_EQ(twice.size(), once.size());
  EXPECT_NE(twice, once);  // a new nonce, a new signature
  EXPECT_EQ(Verify(twice, {&a.public_record}), cf::kOk);
}

// Records of other keys stay where they are, byte for byte; this key's
// record is replaced where it stands, and older duplicates of it go.
TEST_F(SignFileTest, OtherKeysRecordsStayInPlace) {
  HandKey a = MakeHandKey("Holder A of a test key, long", 3);
  HandKey b = MakeHandKey("Holder B of a test key, long", 4);
  const Bytes content = Text("shared content");
  const std::string path = Write("doc", content);

  ASSERT_EQ(issuer::SignFileWithKey(&a.key, path).status, SignFileStatus::kOk);
  const Bytes after_a = Read(path);
  ASSERT_EQ(issuer::SignFileWithKey(&b.key, path).status, SignFileStatus::kOk);
  const Bytes after_b = Read(path);
  ASSERT_EQ(after_b.size(), content.size() + 128);
  EXPECT_TRUE(std::equal(after_a.begin(), after_a.end(), after_b.begin())) << "A's record kept";
  EXPECT_EQ(Verify(after_b, {&a.public_record, &b.public_record}), cf::kOk);

  // A again: its record, first in the trailer, is replaced there; B's stays last.
  ASSERT_EQ(issuer::SignFileWithKey(&a.key, path).status, SignFileStatus::kOk);
  const Bytes again = Read(path);
  ASSERT_EQ(again.size(), after_b.size());
  EXPECT_TRUE(std::equal(after_b.end() - 64, after_b.end(), again.end() - 64)) << "B's record kept";
  EXPECT_EQ(0, std::memcmp(again.data() + content.size() + 4, "Holder A", 8));
  EXPECT_EQ(Verify(again, {&a.public_record, &b.public_record}), cf::kOk);

  // Duplicates of A's key id: the one nearest the end is replaced, the older
  // one dropped, B's kept between.
  const Bytes dup = Concat(Concat(Concat(content, FakeRecord("Holder A of a test key, long")),
                                  FakeRecord("Holder B of a test key, long")),
                           FakeRecord("Holder A of a test key, long"));
  Bytes out;
  ASSERT_EQ(issuer::ResignData(&a.key, dup, &out), SignFileStatus::kOk);
  ASSERT_EQ(out.size(), content.size() + 128);
  EXPECT_TRUE(std::equal(dup.begin() + static_cast<std::ptrdiff_t>(content.size()) + 64,
                         dup.begin() + static_cast<std::ptrdiff_t>(content.size()) + 128,
                         out.begin() + static_cast<std::ptrdiff_t>(content.size())));
  EXPECT_EQ(Verify(out, {&a.public_record}), cf::kOk);
}

// Containers: the development key's container signs a file that CF_CFS
// accepts; a refused container names its reason and leaves the file alone.
TEST_F(SignFileTest, ContainersSignOrAreRefusedWithReason) {
  const cftest::TestSigner& dev = cftest::DevSigner();
  const Bytes content = Text("release 1.0\n");
  const std::string path = Write("release.txt", content);
  const auto ok = issuer::SignFile(dev.container.data(), dev.container.size(), path);
  ASSERT_EQ(ok.status, SignFileStatus::kOk) << ok.detail;
  EXPECT_EQ(Verify(Read(path), {&dev.public_record}), cf::kOk);
  if (cf::kBuiltinKeySize != 0) {
    EXPECT_EQ(CF_CFS(path.c_str()), 1);
  }

  const Bytes signed_once = Read(path);
  const std::vector<std::uint8_t> x = cftest::FromHex(cftest::kDevPrivateValue);
  const cftest::TestSigner expired =
      cftest::MakeSigner(x.data(), cftest::kDevHolder, [](issuer::ContainerFields* f) {
        f->valid_day = 1;
        f->valid_month = 1;
        f->valid_year = 2000;
      });
  const cftest::TestSigner flagged = cftest::MakeSigner(
      x.data(), cftest::kDevHolder, [](issuer::ContainerFields* f) { f->key_flags = 2; });
  cftest::Container garbage{};
  struct Case {
    const std::uint8_t* blob;
    std::size_t size;
    std::int16_t reason;
  } cases[] = {
      {expired.container.data(), 313, cf::kKeyExpired},
      {flagged.container.data(), 313, cf::kKeyFlagBit1},
      {garbage.data(), 313, cf::kKeyLabel},
      {dev.container.data(), 312, issuer::kKeyWrongSize},
  };
  for (const auto& c : cases) {
    const auto r = issuer::SignFile(c.blob, c.size, path);
    EXPECT_EQ(r.status, SignFileStatus::kBadContainer);
    EXPECT_EQ(r.key_status, c.reason);
    EXPECT_EQ(Read(path), signed_once);
  }
  EXPECT_EQ(Listing(), std::vector<std::string>{"release.txt"});
}

TEST_F(SignFileTest, RefusesFilesWithoutContent) {
  HandKey a = MakeHandKey("Holder A of a test key, long", 5);
  const Bytes rec = FakeRecord("Holder B of a test key, long");
  struct Case {
    Bytes bytes;
    const char* why;
  } cases[] = {
      {{}, "empty"},
      {rec, "one record and nothing else"},
      {Concat(rec, rec), "two records and nothing else"},
  };
  for (const auto& c : cases) {
    const std::string path = Write("f", c.bytes);
    EXPECT_EQ(issuer::SignFileWithKey(&a.key, path).status, SignFileStatus::kNoContent) << c.why;
    EXPECT_EQ(Read(path), c.bytes) << c.why;
  }
  // One byte of content ahead of a record is content.
  const std::string path = Write("g", Concat(Text("x"), rec));
  EXPECT_EQ(issuer::SignFileWithKey(&a.key, path).status, SignFileStatus::kOk);
}

// A verifier reads at most 20 records; a 21st would make every signature in
// the file fail, so signing refuses. Replacing within 20 still works.
TEST_F(SignFileTest, RefusesTrailerBeyondWhatVerifiersRead) {
  HandKey a = MakeHandKey("Holder A of a test key, long", 6);
  Bytes data = Text("content");
  for (int i = 0; i < cf::kMaxTrailerRecords; ++i)
    data = Concat(data, FakeRecord("Other holder number " + std::to_string(100 + i)));
  const std::string path = Write("full", data);
  const auto r = issuer::SignFileWithKey(&a.key, path);
  EXPECT_EQ(r.status, SignFileStatus::kTooManyRecords);
  EXPECT_FALSE(r.detail.empty());
  EXPECT_EQ(Read(path), data);

  Bytes nineteen(data.begin(), data.end() - 64);
  const std::string path19 = Write("nineteen", nineteen);
  ASSERT_EQ(issuer::SignFileWithKey(&a.key, path19).status, SignFileStatus::kOk);
  EXPECT_EQ(Verify(Read(path19), {&a.public_record}), cf::kOk);
}

// Trailers of many records, read back from the end in blocks: the file's
// scan finds the content where the memory path's (the library's trailer
// scan) does, across and at block boundaries. The key's own records, however
// many, become one; a file of records alone has no content.
TEST_F(SignFileTest, LongTrailersScanAsInMemory) {
  const Bytes own = FakeRecord("Holder A of a test key, long");
  const struct {
    std::size_t content;
    int records;
  } cases[] = {{1, 1023}, {7, 1024}, {64, 1025}, {100, 3000}, {0, 1025}, {0, 2048}};
  for (const auto& c : cases) {
    Bytes data(c.content, 'c');
    for (int i = 0; i < c.records; ++i) data = Concat(data, own);
    const std::string path = Write("long", data);
    HandKey a = MakeHandKey("Holder A of a test key, long", 30);
    HandKey same = MakeHandKey("Holder A of a test key, long", 30);
    Bytes expected;
    const SignFileStatus want = issuer::ResignData(&same.key, data, &expected);
    issuer::SignFileOptions o;
    o.force = true;  // the fake records do not verify
    const auto r = issuer::SignFileWithKey(&a.key, path, o);
    EXPECT_EQ(r.status, want) << c.content << " + " << c.records << ": " << r.detail;
    EXPECT_EQ(want, c.content == 0 ? SignFileStatus::kNoContent : SignFileStatus::kOk);
    if (want == SignFileStatus::kOk) {
      EXPECT_EQ(Read(path), expected) << c.content << " + " << c.records;
      EXPECT_EQ(expected.size(), c.content + 64);
    } else {
      EXPECT_EQ(Read(path), data);
    }
  }
}

// A missing file and a folder are named in words, the same on POSIX and on
// Windows (where opening a folder fails with "permission denied").
TEST_F(SignFileTest, MissingFileAndFolderAreUnreadable) {
  HandKey a = MakeHandKey("Holder A of a test key, long", 7);
  fs::create_directory(dir_ / "folder");
  const struct {
    const char* name;
    const char* detail;
  } cases[] = {
      {"absent", "cannot be opened: no such file"},
      {"folder", "is a folder"},
  };
  for (const auto& c : cases) {
    const auto r = issuer::SignFileWithKey(&a.key, (dir_ / c.name).string());
    EXPECT_EQ(r.status, SignFileStatus::kUnreadable) << c.name;
    EXPECT_EQ(r.detail, c.detail) << c.name;
  }
  EXPECT_EQ(Listing(), std::vector<std::string>{"folder"});
  EXPECT_TRUE(fs::is_empty(dir_ / "folder"));
}

// A file that may not be read is refused in words and left as it was.
TEST_F(SignFileTest, UnreadableFileInWords) {
  HandKey a = MakeHandKey("Holder A of a test key, long", 10);
  const Bytes content = Text("keep me");
  const std::string path = Write("locked", content);
  fs::permissions(path, fs::perms::none, fs::perm_options::replace);
  if (std::FILE* probe = std::fopen(path.c_str(), "rb")) {
    std::fclose(probe);
    fs::permissions(path, fs::perms::owner_all, fs::perm_options::replace);
    GTEST_SKIP() << "file permissions do not stop reading here";
  }
  const auto r = issuer::SignFileWithKey(&a.key, path);
  EXPECT_EQ(r.status, SignFileStatus::kUnreadable);
  EXPECT_EQ(r.detail, "cannot be opened: permission denied");
  fs::permissions(path, fs::perms::owner_all, fs::perm_options::replace);
  EXPECT_EQ(Read(path), content);
  EXPECT_EQ(Listing(), std::vector<std::string>{"locked"});
}

// In a folder where no file can be created, the temporary file cannot be
// written: the original stays as it was.
TEST_F(SignFileTest, UnwritableFolderLeavesOriginal) {
  HandKey a = MakeHandKey("Holder A of a test key, long", 8);
  const Bytes content = Text("keep me");
  const std::string path = Write("doc", content);
  fs::permissions(dir_, fs::perms::owner_read | fs::perms::owner_exec, fs::perm_options::replace);
  {
    // Where permissions do not bind (root, or a system that ignores them) the
    // case cannot be made.
    const std::string probe = (dir_ / "probe").string();
    std::FILE* f = std::fopen(probe.c_str(), "wb");
    if (f != nullptr) {
      std::fclose(f);
      std::remove(probe.c_str());
      GTEST_SKIP() << "folder permissions do not stop file creation here";
    }
  }
  const auto r = issuer::SignFileWithKey(&a.key, path);
  EXPECT_EQ(r.status, SignFileStatus::kWriteFailed);
  EXPECT_FALSE(r.detail.empty());
  EXPECT_EQ(Read(path), content);
  fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add);
  EXPECT_EQ(Listing(), std::vector<std::string>{"doc"});
}

// The signed file keeps its permission bits.
TEST_F(SignFileTest, KeepsPermissions) {
  HandKey a = MakeHandKey("Holder A of a test key, long", 9);
  const std::string path = Write("doc", Text("content"));
  const fs::perms wanted = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read;
  fs::permissions(path, wanted, fs::perm_options::replace);
  const fs::perms before = fs::status(path).permissions();
  ASSERT_EQ(issuer::SignFileWithKey(&a.key, path).status, SignFileStatus::kOk);
  EXPECT_EQ(fs::status(path).permissions(), before);
}

// ---- The streaming path against the memory path ------------------------------

// Two keys filled alike from one seed make the same signatures, so the file
// written by the streaming path must be byte for byte what ResignData makes
// in memory, for every shape of trailer; and both refuse alike.
TEST_F(SignFileTest, StreamingMatchesMemory) {
  const std::string holder = "Holder A of a test key, long";
  const Bytes own = FakeRecord(holder);
  const Bytes other = FakeRecord("Holder B of a test key, long");
  Bytes big(3 * (1 << 20) + 12345);  // more than one copy piece, no multiple of one
  std::mt19937 rng(7);
  for (auto& b : big) b = static_cast<std::uint8_t>(rng());
  Bytes many_others = Text("c");
  for (int i = 0; i < 25; ++i)
    many_others = Concat(many_others, FakeRecord("Other holder number " + std::to_string(100 + i)));
  Bytes many_own = Concat(Text("c"), other);  // dozens of duplicates of one key id
  for (int i = 0; i < 40; ++i) many_own = Concat(many_own, own);
  struct Case {
    const char* what;
    Bytes data;
  } cases[] = {
      {"one byte", Text("x")},
      {"text", Text("line one\r\nline two\n")},
      {"large content", big},
      {"large content and records", Concat(Concat(big, other), own)},
      {"other key's record", Concat(Text("content"), other)},
      {"own record between others", Concat(Concat(Concat(Text("c"), other), own), other)},
      {"many duplicates of the own key id", many_own},
      {"64 bytes of content shaped like a record", Concat(own, other)},
      {"a block that is not a record ends the trailer",
       Concat(Concat(Text("c"), other), Concat(Bytes(64, 'z'), own))},
      {"65 bytes: one of content, one record", Concat(Text("y"), own)},
      {"empty", {}},
      {"records alone", Concat(other, own)},
      {"too many records", many_others},
  };
  for (const auto& c : cases) {
    for (const bool force : {true, false}) {
      HandKey mem = MakeHandKey(holder, 11);
      HandKey file = MakeHandKey(holder, 11);
      Bytes expected;
      const SignFileStatus want = issuer::ResignData(&mem.key, c.data, &expected, force);
      const std::string path = Write("f", c.data);
      issuer::SignFileOptions options;
      options.force = force;
      const auto r = issuer::SignFileWithKey(&file.key, path, options);
      EXPECT_EQ(r.status, want) << c.what << ": " << r.detail;
      EXPECT_EQ(Read(path), want == SignFileStatus::kOk ? expected : c.data) << c.what;
      if (want == SignFileStatus::kOk) {
        EXPECT_EQ(Verify(expected, {&mem.public_record}), cf::kOk) << c.what;
      }
    }
  }
  EXPECT_EQ(Listing(), std::vector<std::string>{"f"});
}

// ---- Records of the same key id that the key did not make -----------------------

// A record of this key id that does not verify under the key (another key
// with the same first 22 bytes of holder name, a damaged record, or content
// changed since) is not replaced unless forced.
TEST_F(SignFileTest, ForeignRecordOfTheSameKeyId) {
  HandKey a = MakeHandKey("Holder A of a test key, first", 12);
  HandKey twin = MakeHandKey("Holder A of a test key, second", 13);  // the same key id
  const std::string path = Write("doc", Text("content"));
  ASSERT_EQ(issuer::SignFileWithKey(&a.key, path).status, SignFileStatus::kOk);
  const Bytes by_a = Read(path);
  Bytes damaged = by_a;
  damaged[damaged.size() - 10] ^= 0x01;  // a character of the signature text
  Bytes edited = by_a;
  edited[0] ^= 0x01;  // the content changed after signing
  issuer::SignFileOptions force;
  force.force = true;

  // The key's own good record is replaced without force.
  ASSERT_EQ(issuer::SignFileWithKey(&a.key, path).status, SignFileStatus::kOk);
  EXPECT_EQ(Verify(Read(path), {&a.public_record}), cf::kOk);

  struct Case {
    const char* what;
    HandKey* key;
    Bytes data;
  } cases[] = {
      {"another key with the same key id", &twin, by_a},
      {"a damaged record", &a, damaged},
      {"changed content", &a, edited},
  };
  for (auto& c : cases) {
    const std::string p = Write("case", c.data);
    const auto refused = issuer::SignFileWithKey(&c.key->key, p);
    EXPECT_EQ(refused.status, SignFileStatus::kForeignRecord) << c.what;
    EXPECT_NE(refused.detail.find("does not verify under this key"), std::string::npos);
    EXPECT_EQ(Read(p), c.data) << c.what;
    const auto forced = issuer::SignFileWithKey(&c.key->key, p, force);
    ASSERT_EQ(forced.status, SignFileStatus::kOk) << c.what << ": " << forced.detail;
    const Bytes now = Read(p);
    EXPECT_EQ(now.size(), c.data.size()) << c.what << ": the record was replaced, not added";
    EXPECT_EQ(Verify(now, {&c.key->public_record}), cf::kOk) << c.what;
  }
  EXPECT_EQ(Verify(Read(dir_.string() + "/case"), {&a.public_record}), cf::kOk);
}

// ---- A signed copy -----------------------------------------------------------------

TEST_F(SignFileTest, OutputCopyLeavesTheInputAlone) {
  HandKey a = MakeHandKey("Holder A of a test key, long", 14);
  HandKey same = MakeHandKey("Holder A of a test key, long", 14);
  const Bytes content = Concat(Text("content"), FakeRecord("Holder B of a test key, long"));
  const std::string in = Write("in.txt", content);
  Bytes expected;

  issuer::SignFileOptions to_out;
  to_out.output = (dir_ / "out.txt").string();
  for (int round = 0; round < 2; ++round) {  // made new, then replaced
    ASSERT_EQ(issuer::ResignData(&same.key, content, &expected), SignFileStatus::kOk);
    const auto r = issuer::SignFileWithKey(&a.key, in, to_out);
    ASSERT_EQ(r.status, SignFileStatus::kOk) << r.detail;
    EXPECT_EQ(Read(in), content);
    EXPECT_EQ(Read(to_out.output), expected);
    // An existing output is replaced only when asked to.
    if (round == 0) {
      const auto refused = issuer::SignFileWithKey(&a.key, in, to_out);
      EXPECT_EQ(refused.status, SignFileStatus::kOutputExists);
      EXPECT_TRUE(refused.about_output);
      EXPECT_EQ(Read(to_out.output), expected);
      to_out.replace_output = true;
    }
  }

  // The input itself, by another name, and a folder are refused as outputs.
  std::error_code ec;
  fs::create_hard_link(in, dir_ / "link.txt", ec);
  fs::create_directory(dir_ / "folder");
  std::vector<std::pair<std::string, SignFileStatus>> bad = {
      {in, SignFileStatus::kSameFile},
      {(dir_ / "." / "in.txt").string(), SignFileStatus::kSameFile},
      {(dir_ / "folder").string(), SignFileStatus::kWriteFailed},
  };
  if (!ec) bad.push_back({(dir_ / "link.txt").string(), SignFileStatus::kSameFile});
  for (const auto& [out, status] : bad) {
    issuer::SignFileOptions o;
    o.output = out;
    const auto r = issuer::SignFileWithKey(&a.key, in, o);
    EXPECT_EQ(r.status, status) << out;
    EXPECT_TRUE(r.about_output) << out;
    EXPECT_EQ(Read(in), content);
  }
  EXPECT_TRUE(fs::is_empty(dir_ / "folder"));
}

// ---- The temporary file's name --------------------------------------------------------

TEST(SignTemporaryName, Pattern) {
  const struct {
    const char* name;
    bool temporary;
  } cases[] = {
      {".doc.txt.cfcrypt-0123abcd", true}, {".x.cfcrypt-ffffffff", true},
      {".doc.cfcrypt-0123abc", false},     {".doc.cfcrypt-0123abcde", false},
      {".doc.cfcrypt-0123ABCD", false},    {"doc.cfcrypt-0123abcd", false},
      {"..cfcrypt-0123abcd", false},       {".doc.sign-0123abcd", false},
      {".cfcrypt-0123abcd", false},        {"doc.txt", false},
  };
  for (const auto& c : cases) EXPECT_EQ(common::IsTemporaryName(c.name), c.temporary) << c.name;
}

// Temporaries that killed runs left beside the file are removed by the next
// run on it; those of other files and names of other forms stay.
TEST_F(SignFileTest, StaleTemporariesOfTheFileAreRemoved) {
  HandKey a = MakeHandKey("Holder A of a test key, long", 15);
  const std::string path = Write("doc", Text("content"));
  const std::vector<std::string> stale = {".doc.cfcrypt-00000000", ".doc.cfcrypt-0000000f"};
  const std::vector<std::string> kept = {".other.cfcrypt-0123abcd", ".doc.cfcrypt-keep",
                                         "doc.cfcrypt-0123abcd"};
  for (const auto& n : stale) {
    Write(n, Text("half a copy"));
    fs::last_write_time(dir_ / n, fs::file_time_type::clock::now() - std::chrono::minutes(5));
  }
  for (const auto& n : kept) Write(n, Text("something else"));
  ASSERT_EQ(issuer::SignFileWithKey(&a.key, path).status, SignFileStatus::kOk);
  std::vector<std::string> want = kept;
  want.push_back("doc");
  std::sort(want.begin(), want.end());
  std::vector<std::string> have = Listing();
  std::sort(have.begin(), have.end());
  EXPECT_EQ(have, want);
}

// Two runs on one file at once, with different keys: both records end up in
// the file, every time. (Runs on threads take the lock as processes do.)
TEST_F(SignFileTest, ConcurrentRunsKeepBothRecords) {
  const Bytes content = Bytes(1 << 20, 'c');
  HandKey a = MakeHandKey("Holder A of a test key, long", 20);
  HandKey b = MakeHandKey("Holder B of a test key, long", 21);
  for (int round = 0; round < 15; ++round) {
    const std::string path = Write("doc", content);
    SignFileStatus status[2] = {SignFileStatus::kSignFailed, SignFileStatus::kSignFailed};
    std::thread second([&] { status[1] = issuer::SignFileWithKey(&b.key, path).status; });
    status[0] = issuer::SignFileWithKey(&a.key, path).status;
    second.join();
    ASSERT_EQ(status[0], SignFileStatus::kOk) << "round " << round;
    ASSERT_EQ(status[1], SignFileStatus::kOk) << "round " << round;
    const Bytes now = Read(path);
    ASSERT_EQ(now.size(), content.size() + 128) << "round " << round;
    ASSERT_EQ(Verify(now, {&a.public_record, &b.public_record}), cf::kOk) << "round " << round;
  }
  EXPECT_EQ(Listing(), std::vector<std::string>{"doc"});
}

#ifndef _WIN32
// ---- POSIX: modes, special files, kills and concurrent runs ----------------------------

std::vector<fs::path> g_seen_temporaries;
std::vector<unsigned> g_seen_modes;
std::vector<bool> g_seen_lockable;

// Whether a file can be locked (flock, exclusive) at once through a new open
// of it: not while a run holds it.
bool Lockable(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool locked = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
  ::close(fd);
  return locked;
}

void RecordTemporary(common::WriteStep step, const std::string& temp) {
  if (step == common::WriteStep::kFolderOpened || step == common::WriteStep::kRenamed) return;
  struct stat st {};
  g_seen_temporaries.push_back(temp);
  g_seen_modes.push_back(::stat(temp.c_str(), &st) == 0 ? st.st_mode & 07777 : 07777);
  g_seen_lockable.push_back(Lockable(temp));
}

// The temporary file is owner-only from its creation, takes the file's mode
// limited to the owner's bits before any byte is written (never set-ID), is
// locked by its run throughout, is named by the pattern and is gone after;
// the result has the file's full mode, set-ID bits included.
TEST_F(SignFileTest, TemporaryIsPrivateFromTheStart) {
  HandKey a = MakeHandKey("Holder A of a test key, long", 16);
  const mode_t old_umask = ::umask(0);  // the create mode alone decides
  for (const unsigned mode : {0600u, 0644u, 0640u, 04755u, 02750u}) {
    const std::string path = Write("doc", Text("content"));
    ASSERT_EQ(::chmod(path.c_str(), mode), 0);
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    if ((st.st_mode & 07777) != mode) continue;  // a set-ID bit this user may not set
    g_seen_temporaries.clear();
    g_seen_modes.clear();
    g_seen_lockable.clear();
    common::SetWriteStepHook(RecordTemporary);
    const auto r = issuer::SignFileWithKey(&a.key, path);
    common::SetWriteStepHook(nullptr);
    ASSERT_EQ(r.status, SignFileStatus::kOk) << r.detail;
    ASSERT_EQ(g_seen_modes.size(), 2u);
    EXPECT_EQ(g_seen_modes[0], 0600u) << "created as " << std::oct << g_seen_modes[0];
    EXPECT_EQ(g_seen_modes[1], mode & 0700) << "written as " << std::oct << g_seen_modes[1];
    EXPECT_EQ(g_seen_lockable, (std::vector<bool>{false, false})) << "not locked by its run";
    EXPECT_EQ(g_seen_temporaries[0].parent_path(), dir_);
    EXPECT_TRUE(common::IsTemporaryName(g_seen_temporaries[0].filename().string()));
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, mode) << std::oct << (st.st_mode & 07777);
  }
  ::umask(old_umask);
  EXPECT_EQ(Listing(), std::vector<std::string>{"doc"});
}

// A temporary of the file's name that another run holds locked (as a run
// with -o writing that name does) survives an in-place run however old it
// looks; an unlocked one that old is removed.
TEST_F(SignFileTest, LockedTemporaryOfALiveRunSurvives) {
  HandKey a = MakeHandKey("Holder A of a test key, long", 24);
  const std::string path = Write("doc", Text("content"));
  const std::string live = Write(".doc.cfcrypt-00000000", Text("half a copy"));
  Write(".doc.cfcrypt-00000001", Text("half a copy"));
  for (const char* n : {".doc.cfcrypt-00000000", ".doc.cfcrypt-00000001"})
    fs::last_write_time(dir_ / n, fs::file_time_type::clock::now() - std::chrono::minutes(5));
  const int held = ::open(live.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  const auto r = issuer::SignFileWithKey(&a.key, path);
  ::close(held);
  ASSERT_EQ(r.status, SignFileStatus::kOk) << r.detail;
  std::vector<std::string> have = Listing();
  std::sort(have.begin(), have.end());
  EXPECT_EQ(have, (std::vector<std::string>{".doc.cfcrypt-00000000", "doc"}));
  EXPECT_EQ(Read(live), Text("half a copy"));
}

// A name of up to 255 bytes is signed in place, through a temporary whose
// name is shortened to fit (it once could not be created past 237 bytes).
TEST_F(SignFileTest, LongestNamesSignInPlace) {
  HandKey a = MakeHandKey("Holder A of a test key, long", 26);
  for (const std::size_t n : {237u, 238u, 255u}) {
    const std::string path = Write(std::string(n, 'l'), Text("content"));
    const auto r = issuer::SignFileWithKey(&a.key, path);
    ASSERT_EQ(r.status, SignFileStatus::kOk) << n << ": " << r.detail;
    EXPECT_EQ(Verify(Read(path), {&a.public_record}), cf::kOk) << n;
    EXPECT_EQ(Listing(), std::vector<std::string>{std::string(n, 'l')});
    fs::remove(path);
  }
}

// A lock that some other process holds (here a reader's shared flock,
// through a descriptor of its own) is waited for in bounds: after a moment
// the wait is said on standard error, naming the holder, and at the bound the
// file is refused, left as it was, with no temporary.
TEST_F(SignFileTest, LockHeldElsewhereIsWaitedForInBounds) {
  HandKey a = MakeHandKey("Holder A of a test key, long", 25);
  const Bytes content = Text("content");
  const std::string path = Write("doc", content);
  const int held = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_SH), 0);
  const std::string log = dir_.string() + ".stderr";
  std::fflush(stderr);
  const int saved = ::dup(2);
  const int to_log = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ASSERT_GE(to_log, 0);
  ::dup2(to_log, 2);
  ::close(to_log);
  const int bound = common::LockWaitMilliseconds();
  common::SetLockWaitMilliseconds(600);
  const auto r = issuer::SignFileWithKey(&a.key, path);
  common::SetLockWaitMilliseconds(bound);
  ::dup2(saved, 2);
  ::close(saved);
  ::close(held);
  EXPECT_EQ(r.status, SignFileStatus::kUnreadable);
  EXPECT_EQ(r.detail, "is locked by another process; gave up waiting after 1 s");
  EXPECT_EQ(Read(path), content);
  EXPECT_EQ(Listing(), std::vector<std::string>{"doc"});
  const Bytes said = Read(log);
  fs::remove(log);
  const struct passwd* me = ::getpwuid(::getuid());
  ASSERT_NE(me, nullptr);
  const std::string want = "/doc', locked by process " + std::to_string(::getpid()) +
                           " (test_sign_file) of user " + me->pw_name + " (1 s at most)\n";
  const std::string text(said.begin(), said.end());
  EXPECT_EQ(text.rfind("cfcrypt: waiting for ", 0), 0u) << text;
  EXPECT_NE(text.find(want), std::string::npos) << text;
}

// A file that another writer shortens or lengthens while it is signed, and
// one of 2 GiB, are refused in words; no temporary file stays.
std::string g_changed_path;
off_t g_changed_size = 0;

void ChangeTheFile(common::WriteStep step, const std::string&) {
  if (step == common::WriteStep::kTemporaryCreated) {
    EXPECT_EQ(::truncate(g_changed_path.c_str(), g_changed_size), 0);
  }
}

TEST_F(SignFileTest, ChangedAndOversizedFilesInWords) {
  HandKey a = MakeHandKey("Holder A of a test key, long", 23);
  const Bytes content(3 << 20, 'c');  // more than one copy piece
  const struct {
    off_t size;
    const char* detail;
  } cases[] = {
      {1000, "shrank while it was read"},
      {(3 << 20) + 1, "grew while it was read"},
  };
  for (const auto& c : cases) {
    g_changed_path = Write("doc", content);
    g_changed_size = c.size;
    common::SetWriteStepHook(ChangeTheFile);
    const auto r = issuer::SignFileWithKey(&a.key, g_changed_path);
    common::SetWriteStepHook(nullptr);
    EXPECT_EQ(r.status, SignFileStatus::kUnreadable) << c.detail;
    EXPECT_EQ(r.detail, c.detail);
    EXPECT_EQ(fs::file_size(g_changed_path), static_cast<std::uintmax_t>(c.size));
  }
  const std::string huge = Write("huge", {});
  ASSERT_EQ(::truncate(huge.c_str(), off_t{1} << 31), 0);  // sparse
  const auto r = issuer::SignFileWithKey(&a.key, huge);
  EXPECT_EQ(r.status, SignFileStatus::kTooLarge);
  EXPECT_EQ(r.detail, "file too large (2 GiB or more)");
  std::vector<std::string> have = Listing();
  std::sort(have.begin(), have.end());
  EXPECT_EQ(have, (std::vector<std::string>{"doc", "huge"}));
}

// The folder swapped for a link to another folder at each step of a run
// (the folder opened, the temporary created, the temporary written whole
// before its mode and the rename), in place and with -o: the signed file
// lands only in the folder that was opened, and nothing appears in the other
// one.
fs::path g_swap_folder;
fs::path g_swap_elsewhere;
common::WriteStep g_swap_at = common::WriteStep::kFolderOpened;

void SwapFolderAtStep(common::WriteStep step, const std::string&) {
  if (step != g_swap_at) return;
  fs::rename(g_swap_folder, fs::path(g_swap_folder.string() + ".moved"));
  fs::create_directory_symlink(g_swap_elsewhere, g_swap_folder);
}

TEST_F(SignFileTest, FolderSwappedMidRunWritesOnlyWhereItWasOpened) {
  HandKey a = MakeHandKey("Holder A of a test key, long", 41);
  g_swap_folder = dir_ / "user";
  g_swap_elsewhere = dir_ / "root-only";
  const Bytes content = Text("the user's content");
  for (const common::WriteStep step :
       {common::WriteStep::kFolderOpened, common::WriteStep::kTemporaryCreated,
        common::WriteStep::kTemporaryWritten}) {
    for (const bool to_copy : {false, true}) {
      SCOPED_TRACE(testing::Message()
                   << "step " << static_cast<int>(step) << ", to_copy " << to_copy);
      fs::create_directories(g_swap_folder);
      fs::create_directories(g_swap_elsewhere);
      Write("user/doc", content);
      Write("root-only/doc", Text("root's own file"));
      g_swap_at = step;
      issuer::SignFileOptions o;
      if (to_copy) o.output = (g_swap_folder / "out").string();
      const std::string source =
          to_copy ? (dir_ / "user.src").string() : (g_swap_folder / "doc").string();
      if (to_copy) Write("user.src", content);
      common::SetWriteStepHook(SwapFolderAtStep);
      const auto r = issuer::SignFileWithKey(&a.key, source, o);
      common::SetWriteStepHook(nullptr);
      ASSERT_EQ(r.status, SignFileStatus::kOk) << r.detail;
      const fs::path moved = dir_ / "user.moved";
      EXPECT_EQ(Verify(Read((moved / (to_copy ? "out" : "doc")).string()), {&a.public_record}),
                cf::kOk);
      std::vector<std::string> there;
      for (const auto& e : fs::directory_iterator(g_swap_elsewhere))
        there.push_back(e.path().filename().string());
      EXPECT_EQ(there, std::vector<std::string>{"doc"});
      EXPECT_EQ(Read((g_swap_elsewhere / "doc").string()), Text("root's own file"));
      fs::remove(g_swap_folder);
      fs::remove_all(moved);
      fs::remove_all(g_swap_elsewhere);
    }
  }
}

// Set-ID bits go only to a copy that has the file's owner: a copy (-o) that
// root makes of another user's set-ID file is root's and drops them, as cp
// does; in place the file keeps its owner, and its bits.
TEST_F(SignFileTest, SetIdBitsOnlyWhereTheOwnerStays) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a file away";
  HandKey a = MakeHandKey("Holder A of a test key, long", 43);
  const std::string path = Write("prog", Text("a program"));
  ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
  ASSERT_EQ(::chmod(path.c_str(), 06755), 0);
  issuer::SignFileOptions o;
  o.output = (dir_ / "out").string();
  ASSERT_EQ(issuer::SignFileWithKey(&a.key, path, o).status, SignFileStatus::kOk);
  struct stat st {};
  ASSERT_EQ(::stat(o.output.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0755u) << std::oct << (st.st_mode & 07777);
  EXPECT_EQ(st.st_uid, 0u);
  ASSERT_EQ(issuer::SignFileWithKey(&a.key, path).status, SignFileStatus::kOk);
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 06755u) << std::oct << (st.st_mode & 07777);
  EXPECT_EQ(st.st_uid, 65534u);
  EXPECT_EQ(st.st_gid, 65534u);
}

// A file whose signed result would reach 2 GiB is refused before anything
// is written: no temporary is made, the file stays as it was.
bool g_temporary_made = false;

void NoteTemporary(common::WriteStep step, const std::string&) {
  if (step == common::WriteStep::kTemporaryCreated) g_temporary_made = true;
}

TEST_F(SignFileTest, ResultOfTwoGiBIsRefusedBeforeWriting) {
  HandKey a = MakeHandKey("Holder A of a test key, long", 47);
  const std::string path = Write("big", {});
  ASSERT_EQ(::truncate(path.c_str(), off_t{2147483600}), 0);  // sparse
  for (const bool to_copy : {false, true}) {
    issuer::SignFileOptions o;
    if (to_copy) o.output = (dir_ / "out").string();
    g_temporary_made = false;
    common::SetWriteStepHook(NoteTemporary);
    const auto r = issuer::SignFileWithKey(&a.key, path, o);
    common::SetWriteStepHook(nullptr);
    EXPECT_EQ(r.status, SignFileStatus::kTooLarge);
    EXPECT_EQ(r.detail, "once signed: file too large (2 GiB or more)");
    EXPECT_FALSE(g_temporary_made);
  }
  EXPECT_EQ(fs::file_size(path), 2147483600u);
  EXPECT_EQ(Listing(), std::vector<std::string>{"big"});
}

using cftest::InChildWithin;

// A FIFO without a writer and a device are refused at once, in words, and
// stay what they were.
TEST_F(SignFileTest, SpecialFilesAreRefusedWithoutWaiting) {
  const std::string fifo = (dir_ / "fifo").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string& path : {fifo, std::string("/dev/null")}) {
    for (const bool to_copy : {false, true}) {
      int status = -1;
      const bool returned = InChildWithin(
          5,
          [&] {
            HandKey a = MakeHandKey("Holder A of a test key, long", 17);
            issuer::SignFileOptions o;
            if (to_copy) o.output = (dir_ / "out").string();
            const auto r = issuer::SignFileWithKey(&a.key, path, o);
            return r.status == SignFileStatus::kUnreadable && r.detail == "not a regular file" ? 0
                                                                                               : 1;
          },
          &status);
      EXPECT_TRUE(returned) << path << " blocked";
      EXPECT_EQ(status, 0) << path;
    }
    // The issuer's other reader, of seal secrets and private values.
    int status = -1;
    EXPECT_TRUE(InChildWithin(
        5,
        [&] {
          std::map<std::string, std::string> entries;
          std::string error;
          return !issuer::ReadKeyValueFile(path, &entries, &error) && error == "not a regular file"
                     ? 0
                     : 1;
        },
        &status))
        << path << " blocked";
    EXPECT_EQ(status, 0) << path;
  }
  struct stat st {};
  ASSERT_EQ(::lstat(fifo.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  EXPECT_EQ(Listing(), std::vector<std::string>{"fifo"});
}

// A run killed at any moment leaves the original or the signed file, never
// a mix, and no temporary that others may read; the next run cleans up.
TEST_F(SignFileTest, KilledRunLeavesOriginalOrSignedFile) {
  Bytes content(24 << 20);
  std::mt19937 rng(18);
  for (std::size_t i = 0; i < content.size(); i += 4096)
    content[i] = static_cast<std::uint8_t>(rng());
  const std::string path = Write("big", content);
  ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
  HandKey a = MakeHandKey("Holder A of a test key, long", 19);

  // How long a whole run takes here, to kill within it.
  const auto t0 = std::chrono::steady_clock::now();
  int status = -1;
  ASSERT_TRUE(InChildWithin(
      60,
      [&] { return issuer::SignFileWithKey(&a.key, path).status == SignFileStatus::kOk ? 0 : 1; },
      &status));
  ASSERT_EQ(status, 0);
  const auto full =
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0);
  Write("big", content);
  ASSERT_EQ(::chmod(path.c_str(), 0600), 0);

  std::uniform_int_distribution<long> when(0, full.count());
  int signed_runs = 0;
  for (int round = 0; round < 12; ++round) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::alarm(60);
      issuer::SignFileWithKey(&a.key, path);
      ::_exit(0);
    }
    std::this_thread::sleep_for(std::chrono::microseconds(when(rng)));
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    const Bytes now = Read(path);
    if (now == content) continue;
    ++signed_runs;
    ASSERT_EQ(now.size(), content.size() + 64) << "round " << round;
    EXPECT_TRUE(std::equal(content.begin(), content.end(), now.begin())) << "round " << round;
    EXPECT_EQ(Verify(now, {&a.public_record}), cf::kOk) << "round " << round;
    Write("big", content);  // the same starting point for the next round
    ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
    for (const auto& name : Listing()) {
      struct stat st {};
      ASSERT_EQ(::stat((dir_ / name).string().c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 077, 0u) << name << " may be read by others";
    }
  }
  for (const auto& name : Listing()) {
    struct stat st {};
    ASSERT_EQ(::stat((dir_ / name).string().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 077, 0u) << name << " may be read by others";
  }
  ASSERT_EQ(issuer::SignFileWithKey(&a.key, path).status, SignFileStatus::kOk);
  EXPECT_EQ(Listing(), std::vector<std::string>{"big"});
  RecordProperty("signed_before_kill", signed_runs);
}

// An interrupt at each step of a write: the run ends with 128 plus the
// signal's number, no temporary stays, and the file (or the -o output) is
// as it was before the rename and signed whole after it. The hook stops the
// child at the step (the run's thread never goes on), so the interrupt
// lands exactly there.
common::WriteStep g_interrupt_at = common::WriteStep::kFolderOpened;
int g_interrupt_with = SIGINT;

void InterruptAtStep(common::WriteStep step, const std::string&) {
  if (step != g_interrupt_at) return;
  ::kill(::getpid(), g_interrupt_with);
  for (;;) ::pause();
}

TEST_F(SignFileTest, InterruptAtEveryStepLeavesOriginalOrSignedFile) {
  HandKey a = MakeHandKey("Holder A of a test key, long", 23);
  const Bytes content(1 << 20, 'i');
  const struct {
    common::WriteStep step;
    bool renamed;
  } steps[] = {{common::WriteStep::kFolderOpened, false},
               {common::WriteStep::kTemporaryCreated, false},
               {common::WriteStep::kTemporaryWritten, false},
               {common::WriteStep::kRenamed, true}};
  int round = 0;
  for (const bool to_output : {false, true}) {
    for (const auto& at : steps) {
      const int sig = std::vector<int>{SIGINT, SIGTERM, SIGHUP}[round++ % 3];
      const std::string path = Write("doc", content);
      const std::string out = (dir_ / "out").string();
      const std::string words = (dir_ / "words").string();
      std::error_code ec;
      fs::remove(out, ec);
      const std::string what = std::string(to_output ? "-o" : "in place") + ", step " +
                               std::to_string(static_cast<int>(at.step)) + ", signal " +
                               std::to_string(sig);
      const pid_t pid = ::fork();
      if (pid == 0) {
        ::alarm(30);
        const int err = ::open(words.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(err, 2);
        common::CatchInterrupts();
        g_interrupt_at = at.step;
        g_interrupt_with = sig;
        common::SetWriteStepHook(InterruptAtStep);
        issuer::SignFileOptions options;
        if (to_output) options.output = out;
        issuer::SignFileWithKey(&a.key, path, options);
        ::_exit(0);  // the step never came
      }
      int status = 0;
      ASSERT_EQ(::waitpid(pid, &status, 0), pid);
      ASSERT_TRUE(WIFEXITED(status)) << what << ": ended by signal " << WTERMSIG(status);
      EXPECT_EQ(WEXITSTATUS(status), 128 + sig) << what;
      const Bytes said = Read(words);
      fs::remove(words, ec);
      // In place, the file is named as its canonical path.
      const std::string name = to_output ? out : fs::canonical(path).string();
      const std::string want = std::string("cfcrypt: interrupted by ") +
                               (sig == SIGINT    ? "SIGINT"
                                : sig == SIGTERM ? "SIGTERM"
                                                 : "SIGHUP") +
                               (at.renamed ? "" : ": '" + name + "' was not written") + "\n";
      EXPECT_EQ(std::string(said.begin(), said.end()), want) << what;
      if (!at.renamed) {
        EXPECT_FALSE(fs::exists(out)) << what;
        EXPECT_EQ(Read(path), content) << what;
      } else {
        const Bytes now = Read(to_output ? out : path);
        ASSERT_EQ(now.size(), content.size() + 64) << what;
        EXPECT_TRUE(std::equal(content.begin(), content.end(), now.begin())) << what;
        EXPECT_EQ(Verify(now, {&a.public_record}), cf::kOk) << what;
        if (to_output) {
          EXPECT_EQ(Read(path), content) << what;
        }
      }
      std::vector<std::string> want_names = {"doc"};
      if (to_output && at.renamed) want_names.push_back("out");
      std::vector<std::string> have = Listing();
      std::sort(have.begin(), have.end());
      EXPECT_EQ(have, want_names) << what;
    }
  }
}

// Memory stays bounded however large the file: a child signs a file of
// 256 MiB, reading it whole would take more.
TEST_F(SignFileTest, LargeFileSignsInBoundedMemory) {
  const std::string path = (dir_ / "large").string();
  {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(::ftruncate(::fileno(f), off_t{256} << 20), 0);  // sparse: quick to make
    std::fclose(f);
  }
  HandKey a = MakeHandKey("Holder A of a test key, long", 22);
  long peak_kib = 0;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::alarm(120);
    const auto r = issuer::SignFileWithKey(&a.key, path);
    struct rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    std::FILE* out = std::fopen((dir_ / "peak").string().c_str(), "w");
    std::fprintf(out, "%ld\n", usage.ru_maxrss);
    std::fclose(out);
    ::_exit(r.status == SignFileStatus::kOk ? 0 : 1);
  }
  int status = -1;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  std::FILE* in = std::fopen((dir_ / "peak").string().c_str(), "r");
  ASSERT_NE(in, nullptr);
  ASSERT_EQ(std::fscanf(in, "%ld", &peak_kib), 1);
  std::fclose(in);
  EXPECT_LT(peak_kib, 64 * 1024) << "peak resident KiB";
  EXPECT_EQ(fs::file_size(path), (std::uintmax_t{256} << 20) + 64);
}
#endif

}  // namespace
