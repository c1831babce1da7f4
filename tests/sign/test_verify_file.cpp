// VerifyFile and CF_CFS on real files in a scratch folder (natively and, as
// a Windows program, under Wine), with counting AllocHooks: the file buffer
// and the context are released, and the file closed, on every path.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#include "cfcrypt.h"
#include "frame/frame.h"
#include "sign/alloc_counter.h"
#include "sign/verify.h"
#include "support/bytes.h"
#include "support/signing_fixture.h"

namespace {

namespace fs = std::filesystem;
using cftest::Bytes;

class VerifyFileTest : public cftest::CountedAllocTest {
 protected:
  void SetUp() override {
    CountedAllocTest::SetUp();
    std::random_device rd;
    dir_ = fs::temp_directory_path() / ("cfcrypt-verify-" + std::to_string(rd()));
    fs::create_directories(dir_);
  }
  void TearDown() override {
    std::error_code ec;
    fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add, ec);
    for (const auto& entry : fs::directory_iterator(dir_, ec)) {
      fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
    fs::remove_all(dir_, ec);
    CountedAllocTest::TearDown();
  }

  std::string Write(const std::string& name, const Bytes& bytes) {
    const fs::path p = dir_ / name;
    std::FILE* f = std::fopen(p.string().c_str(), "wb");
    EXPECT_NE(f, nullptr) << p;
    if (f == nullptr) return p.string();
    if (!bytes.empty()) {
      EXPECT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
    }
    EXPECT_EQ(std::fclose(f), 0);
    return p.string();
  }

  Bytes SignedNote() {
    const Bytes content = cftest::TextBytes("Release notes, build 4711.\r\nAll checks passed.\r\n");
    return cftest::Signed(content, {cftest::SignRecord(cftest::DevKey(), content, rng_)});
  }

  fs::path dir_;
  std::mt19937 rng_{4711};
};

// n repeatable pseudo-random bytes.
Bytes Filler(std::size_t n, std::uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes b(n);
  for (auto& x : b) x = static_cast<std::uint8_t>(rng());
  return b;
}

cf::Status VerifyBuiltin(const std::string& path) {
  return cf::VerifyFile(path.c_str(), nullptr, 0, cf::kVerifyAnyKey);
}

TEST_F(VerifyFileTest, SignedFilePasses) {
  const std::string path = Write("signed.txt", SignedNote());
  EXPECT_EQ(VerifyBuiltin(path), cf::kOk);
  EXPECT_EQ(Allocations(), 2) << "the file buffer and the context";
  EXPECT_EQ(CF_CFS(path.c_str()), 1);
  EXPECT_EQ(CF_CFS(path.c_str()), 1) << "repeatable: nothing stays open";
}

// CF_CFS runs inside the call frame: the caller's module state is current
// again afterwards, and a module whose load was refused answers 0 untouched.
TEST_F(VerifyFileTest, CfCfsCallFrame) {
  const std::string path = Write("signed.txt", SignedNote());
  cf::ModuleState host{};
  for (cf::ModuleState* before : {static_cast<cf::ModuleState*>(nullptr), &host}) {
    cf::AfxSetModuleState(before);
    EXPECT_EQ(CF_CFS(path.c_str()), 1);
    EXPECT_EQ(cf::AfxGetModuleState(), before);
    EXPECT_EQ(CF_CFS((dir_ / "missing").string().c_str()), 0);
    EXPECT_EQ(cf::AfxGetModuleState(), before);
  }
  cf::AfxSetModuleState(nullptr);

  cf::FrameInjectAttachFaults({false, true, false});  // the framework fails to start
  ASSERT_EQ(cf::FrameProcessAttach(nullptr), 0);
  ASSERT_TRUE(cf::FrameLoadRefused());
  FailAllocation(0);
  EXPECT_EQ(CF_CFS(path.c_str()), 0);
  EXPECT_EQ(Allocations(), 0);
  cf::FrameInjectAttachFaults({});
  ASSERT_EQ(cf::FrameProcessAttach(nullptr), 1);
  cf::AfxSetModuleState(nullptr);
  EXPECT_EQ(CF_CFS(path.c_str()), 1);
}

TEST_F(VerifyFileTest, FilesThatFail) {
  Bytes trailing = SignedNote();
  trailing.push_back('\n');
  const Bytes content = cftest::TextBytes("Signed by someone else.\n");
  const cftest::TestKey other = cftest::MakeKey("Someone else's signing key", 5);
  struct Case {
    const char* what;
    std::string path;
    cf::Status expected;
  };
  const Case cases[] = {
      {"missing file", (dir_ / "no-such-file.txt").string(), cf::kErrNotFound},
      {"empty file", Write("empty.txt", {}), cf::kErrArgument},
      {"unsigned file", Write("plain.txt", cftest::TextBytes("just text\n")), cf::kErrNoRecord},
      {"line break after the record", Write("trailing.txt", trailing), cf::kErrNoRecord},
      {"another key's record only",
       Write("other.txt", cftest::Signed(content, {cftest::SignRecord(other, content, rng_)})),
       cf::kErrNoRecord},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(VerifyBuiltin(c.path), c.expected) << c.what;
    EXPECT_EQ(CF_CFS(c.path.c_str()), 0) << c.what;
  }
  EXPECT_EQ(cf::VerifyFile(nullptr, nullptr, 0, cf::kVerifyAnyKey), cf::kErrArgument);
  EXPECT_EQ(CF_CFS(nullptr), 0);
}

// A folder is not a file to verify; how it fails is the system's business
// (opening it is refused on Windows, reading it elsewhere).
TEST_F(VerifyFileTest, DirectoryFailsCleanly) {
  fs::create_directory(dir_ / "folder");
  const std::string path = (dir_ / "folder").string();
  const cf::Status status = VerifyBuiltin(path);
  EXPECT_TRUE(status == cf::kErrOpen || status == cf::kErrAccess) << status;
  EXPECT_EQ(CF_CFS(path.c_str()), 0);
  EXPECT_EQ(Allocations(), 0);
}

TEST_F(VerifyFileTest, AccessDenied) {
  const std::string path = Write("locked.txt", SignedNote());
  fs::permissions(path, fs::perms::none);
  // Where permissions cannot deny the owner (Windows attributes, root), skip.
  if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
    std::fclose(f);
    GTEST_SKIP() << "file permissions do not deny reading here";
  }
  EXPECT_EQ(VerifyBuiltin(path), cf::kErrAccess);
  EXPECT_EQ(CF_CFS(path.c_str()), 0);
}

// 2 GiB and more: refused by size, neither allocated nor read in part.
TEST_F(VerifyFileTest, FileOf2GiBIsRefusedUnread) {
  const std::string path = Write("huge.bin", {});
  std::error_code ec;
  fs::resize_file(path, std::uintmax_t{1} << 31, ec);
  if (ec) GTEST_SKIP() << "cannot make a 2 GiB sparse file here: " << ec.message();
  EXPECT_EQ(VerifyBuiltin(path), cf::kErrAccess);
  EXPECT_EQ(Allocations(), 0);
  EXPECT_EQ(CF_CFS(path.c_str()), 0);
  fs::remove(path, ec);
}

TEST_F(VerifyFileTest, NoMemory) {
  const std::string path = Write("signed.txt", SignedNote());
  FailAllocation(1);
  EXPECT_EQ(VerifyBuiltin(path), cf::kErrNoMemory) << "no file buffer";
  FailAllocation(2);
  EXPECT_EQ(VerifyBuiltin(path), cf::kErrNoContext) << "no context";
  const std::string empty = Write("empty.txt", {});
  FailAllocation(1);
  EXPECT_EQ(VerifyBuiltin(empty), cf::kErrNoMemory) << "an empty file still takes a buffer";
}

TEST_F(VerifyFileTest, KeyListAndMode) {
  const Bytes content = cftest::TextBytes("Signed twice.\n");
  const cftest::TestKey a = cftest::MakeKey("Second signer of the file", 21);
  const cftest::TestKey b = cftest::MakeKey("Third key, never signed it", 22);
  const std::string path = Write(
      "twice.txt", cftest::Signed(content, {cftest::SignRecord(cftest::DevKey(), content, rng_),
                                            cftest::SignRecord(a, content, rng_)}));
  const void* with_a[] = {a.record.data()};
  const void* with_b[] = {b.record.data()};
  EXPECT_EQ(cf::VerifyFile(path.c_str(), with_a, 1, 1), cf::kOk);
  EXPECT_EQ(cf::VerifyFile(path.c_str(), with_b, 1, 1), cf::kErrNoRecord);
  EXPECT_EQ(cf::VerifyFile(path.c_str(), with_b, 1, cf::kVerifyAnyKey), cf::kOk);
}

// The file form of the in-memory exhaustive test: a changed byte anywhere in
// the signed file makes CF_CFS fail.
TEST_F(VerifyFileTest, EveryChangedByteMakesCfCfsFail) {
  const Bytes data = SignedNote();
  const std::string path = Write("note.txt", data);
  ASSERT_EQ(CF_CFS(path.c_str()), 1);
  for (const auto& c : cftest::ByteChanges(data, {0x01})) {
    const std::string p = Write("changed.txt", c.data);
    EXPECT_EQ(CF_CFS(p.c_str()), 0) << "byte " << c.at;
  }
}

// The file path against the memory path over the same bytes: for every file
// VerifyFileWith gives VerifySignedData's status and content length, with
// each set of keys. The sizes put the content and the trailer on both sides
// of the read buffer's end and of the trailer read (20 records and a byte).
TEST_F(VerifyFileTest, SameAnswersAsVerifySignedDataOverTheSameBytes) {
  const cftest::TestKey dev = cftest::DevKey();
  const cftest::TestKey a = cftest::MakeKey("Second signer of the file", 21);
  const cftest::TestKey other = cftest::MakeKey("Someone else's signing key", 5);
  auto signed_by = [&](const Bytes& content, const std::vector<const cftest::TestKey*>& keys) {
    std::vector<Bytes> records;
    for (const auto* k : keys) records.push_back(cftest::SignRecord(*k, content, rng_));
    return cftest::Signed(content, records);
  };
  const std::size_t chunk = static_cast<std::size_t>(cf::kVerifyReadChunk);
  const std::size_t trailer_read = 20 * 64 + 1;
  struct Case {
    std::string what;
    Bytes data;
  };
  std::vector<Case> cases;
  for (std::size_t n :
       {std::size_t{1}, std::size_t{63}, trailer_read - 65, trailer_read - 64, trailer_read - 63,
        chunk - 64, chunk - 1, chunk, chunk + 1, 3 * chunk + 5}) {
    cases.push_back({"content of " + std::to_string(n) + " bytes, dev and a",
                     signed_by(Filler(n, static_cast<std::uint32_t>(n)), {&dev, &a})});
  }
  const Bytes big = Filler(2 * chunk + 77, 31);
  const Bytes good = signed_by(big, {&dev});
  Bytes changed_content = good;
  changed_content[chunk + 3] ^= 0x40;
  Bytes changed_record = good;
  changed_record[changed_record.size() - 20] ^= 0x01;
  Bytes one_more = good;
  one_more.push_back(0);
  cases.push_back({"big, good", good});
  cases.push_back({"content byte changed past the first buffer", changed_content});
  cases.push_back({"record text changed", changed_record});
  cases.push_back({"last byte cut", Bytes(good.begin(), good.end() - 1)});
  cases.push_back({"a byte after the record", one_more});
  const Bytes record = cftest::SignRecord(dev, big, rng_);
  cases.push_back({"a record alone", record});
  cases.push_back({"two records alone", cftest::Signed(record, {record})});
  cases.push_back({"63 bytes", Filler(63, 7)});
  cases.push_back({"64 bytes", Filler(64, 7)});
  cases.push_back({"empty", {}});
  // 21 records: the dev record is the 21st from the end and counts as content.
  std::vector<const cftest::TestKey*> dev_then_others = {&dev};
  for (int i = 0; i < 20; ++i) dev_then_others.push_back(&other);
  cases.push_back({"dev record behind 20 others", signed_by(big, dev_then_others)});
  dev_then_others.pop_back();
  cases.push_back({"dev record behind 19 others", signed_by(big, dev_then_others)});
  // Files read whole in one read of a byte more than their size, and the
  // first ones too large for that: the buffer's size, less one, and one more.
  const std::size_t buffer = chunk + trailer_read;
  for (std::size_t total : {buffer - 1, buffer, buffer + 1}) {
    cases.push_back({"file of " + std::to_string(total) + " bytes, dev",
                     signed_by(Filler(total - 64, static_cast<std::uint32_t>(total)), {&dev})});
  }

  const void* list_a[] = {a.record.data()};
  const void* list_other_a[] = {other.record.data(), a.record.data()};
  struct Keys {
    const char* what;
    bool builtin;
    const void* const* list;
    std::int32_t count;
    std::int32_t mode;
  };
  const Keys key_sets[] = {
      {"built-in", true, nullptr, 0, cf::kVerifyAnyKey},
      {"built-in and a, every key", true, list_a, 1, cf::kVerifyEveryKey},
      {"other or a", false, list_other_a, 2, cf::kVerifyAnyKey},
      {"a list of none", true, list_a, 0, cf::kVerifyAnyKey},
      {"no key at all", false, nullptr, 0, cf::kVerifyAnyKey},
  };
  for (const Case& c : cases) {
    const std::string path = Write("same.bin", c.data);
    const std::uint8_t none = 0;
    for (const Keys& k : key_sets) {
      SCOPED_TRACE(c.what + ", " + k.what);
      std::int32_t memory_length = -7;
      std::int32_t file_length = -7;
      const cf::Status memory = cf::VerifySignedData(
          c.data.empty() ? &none : c.data.data(), static_cast<std::int32_t>(c.data.size()),
          &memory_length, k.builtin, k.list, k.count, k.mode);
      const cf::Status file =
          cf::VerifyFileWith(path.c_str(), k.builtin, k.list, k.count, k.mode, &file_length);
      EXPECT_EQ(file, memory);
      EXPECT_EQ(file_length, memory_length);
    }
  }
}

// The memory held no longer grows with the file: a signed file several times
// the read buffer verifies with two blocks from the hooks, neither larger
// than the buffer and its trailer room, even where the hooks refuse anything
// larger (as a 32-bit process's address space refuses a buffer of a large
// file, which used to fail the check of a good file).
TEST_F(VerifyFileTest, MemoryDoesNotGrowWithTheFile) {
  const Bytes content = Filler(16 * static_cast<std::size_t>(cf::kVerifyReadChunk) + 9, 41);
  const std::string path = Write(
      "large.bin", cftest::Signed(content, {cftest::SignRecord(cftest::DevKey(), content, rng_)}));
  cftest::AllocCounter::limit = cf::kVerifyReadChunk + 2048;
  EXPECT_EQ(VerifyBuiltin(path), cf::kOk);
  EXPECT_EQ(Allocations(), 2) << "the read buffer and the context";
  EXPECT_LE(cftest::AllocCounter::largest, cf::kVerifyReadChunk + 2048);
  EXPECT_EQ(CF_CFS(path.c_str()), 1);
}

// A file that changes size after its size was taken fails cleanly with
// kErrAccess, whether it grows (its first bytes alone would still verify) or
// shrinks, both when it is read whole and when it is streamed. The change is
// made when the read buffer is requested, which is after the size was taken
// and before anything is read.
namespace moving {
std::string path;
std::int64_t delta = 0;
bool changed = false;
void Change() {
  if (changed) return;
  changed = true;
  std::error_code ec;
  const auto size = fs::file_size(path, ec);
  if (!ec)
    fs::resize_file(path, static_cast<std::uintmax_t>(static_cast<std::int64_t>(size) + delta), ec);
  // Where the open file cannot be written by others (Windows shares it for
  // reading only), the size cannot change under the reader.
  if (ec) changed = false;
}
}  // namespace moving

TEST_F(VerifyFileTest, FileThatChangesSizeWhileReadFails) {
  const std::size_t chunk = static_cast<std::size_t>(cf::kVerifyReadChunk);
  // The largest file read whole (the buffer's size less one), and files on
  // either side of it.
  const std::size_t largest_whole = chunk + 20 * 64;
  for (std::size_t content_size : {std::size_t{1000}, largest_whole - 64, 3 * chunk}) {
    const Bytes content = Filler(content_size, 43);
    const Bytes data =
        cftest::Signed(content, {cftest::SignRecord(cftest::DevKey(), content, rng_)});
    for (std::int64_t delta :
         {std::int64_t{1}, std::int64_t{-1}, std::int64_t{-64}, std::int64_t{cf::kVerifyReadChunk},
          -std::int64_t{2} * cf::kVerifyReadChunk}) {
      if (static_cast<std::int64_t>(data.size()) + delta < 0) continue;
      SCOPED_TRACE(std::to_string(data.size()) + " bytes, " + std::to_string(delta));
      moving::path = Write("moving.bin", data);
      ASSERT_EQ(VerifyBuiltin(moving::path), cf::kOk);
      moving::delta = delta;
      moving::changed = false;
      cftest::AllocCounter::before_each = moving::Change;
      const cf::Status status = VerifyBuiltin(moving::path);
      cftest::AllocCounter::before_each = nullptr;
      if (!moving::changed) GTEST_SKIP() << "an open file cannot be resized here";
      EXPECT_EQ(status, cf::kErrAccess);
    }
  }
}

}  // namespace
