// Signing files in place: the signed file verifies, signing again replaces
// the key's record, other keys' records stay where they were, files without
// content and trailers that a verifier could not read are refused, and every
// failure leaves the original bytes and no temporary file behind.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "cfcrypt.h"
#include "keys/signing_key.h"
#include "mp/params.h"
#include "sign/record.h"
#include "sign/test_containers.h"
#include "sign/verify.h"
#include "sign_file.h"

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
  for (auto c : out) std::printf("%c", c >= 32 && c < 127 ? c : '.');
  std::printf("\n");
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

}  // namespace
