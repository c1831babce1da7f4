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

}  // namespace
