// Files committed together (common/file_group.h): all in place, or all as
// they were, also when a rename in the middle fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "common/file_group.h"
#include "common/file_io.h"

namespace {

namespace fs = std::filesystem;

class FileGroupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device rd;
    dir_ = fs::temp_directory_path() / ("cfcrypt_group_" + std::to_string(rd()));
    fs::create_directories(dir_);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  std::string Path(const std::string& name) const { return (dir_ / name).string(); }
  void Put(const std::string& name, const std::string& text) const {
    std::ofstream(Path(name), std::ios::binary) << text;
  }
  std::string Get(const std::string& name) const {
    std::ifstream in(Path(name), std::ios::binary);
    if (!in) return "<missing>";
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // Every name in the folder, the temporaries and spares included.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_))
      names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  // Prepares and writes one file of the group; false on any error.
  static bool Stage(common::Writer* w, const std::string& path, const std::string& text,
                    bool replace) {
    common::WriteRules rules;
    rules.replace = replace;
    rules.private_file = true;
    return common::PrepareWrite(path, w) == 0 && common::CreateTemporary(w, rules) == 0 &&
           common::WriteBytes(w, text.data(), text.size()) == 0;
  }
  fs::path dir_;
};

TEST_F(FileGroupTest, NewAndReplacedFilesGoInTogether) {
  Put("b", "old b");
  common::Writer a;
  common::Writer b;
  ASSERT_TRUE(Stage(&a, Path("a"), "new a", false));
  ASSERT_TRUE(Stage(&b, Path("b"), "new b", true));
  common::Writer* both[] = {&a, &b};
  std::size_t failed = 99;
  ASSERT_EQ(common::CommitWrites(both, 2, &failed), 0);
  EXPECT_EQ(Get("a"), "new a");
  EXPECT_EQ(Get("b"), "new b");
  EXPECT_EQ(Names(), (std::vector<std::string>{"a", "b"}));  // no temporary, no spare
}

// The second file's name is taken between its look and its rename: the
// first, already renamed, is taken back (removed when new, its old bytes
// back when replaced), and nothing of the run is left.
TEST_F(FileGroupTest, AFailedRenamePutsBackTheOnesBefore) {
  for (const bool first_replaces : {false, true}) {
    SCOPED_TRACE(first_replaces ? "first replaces a file" : "first is new");
    for (const auto& e : fs::directory_iterator(dir_)) fs::remove(e.path());
    if (first_replaces) Put("key", "old key");
    common::Writer key;
    common::Writer pub;
    ASSERT_TRUE(Stage(&key, Path("key"), "new key", first_replaces));
    ASSERT_TRUE(Stage(&pub, Path("key.pub"), "new record", false));
    Put("key.pub", "someone else's");
    common::Writer* both[] = {&key, &pub};
    std::size_t failed = 99;
    EXPECT_EQ(common::CommitWrites(both, 2, &failed), EEXIST);
    EXPECT_EQ(failed, 1u);
    EXPECT_EQ(Get("key"), first_replaces ? "old key" : "<missing>");
    EXPECT_EQ(Get("key.pub"), "someone else's");
    EXPECT_EQ(Names(), first_replaces ? (std::vector<std::string>{"key", "key.pub"})
                                      : (std::vector<std::string>{"key.pub"}));
  }
}

// A spare made by a run killed in the middle has a temporary's name and no
// holder: the next write of that file removes it as stale.
TEST_F(FileGroupTest, AKilledRunsSpareGoesAsStale) {
  Put("key", "old key");
  const std::string spare = common::TemporaryNameFor("key", 0);
  fs::create_hard_link(Path("key"), Path(spare));
  fs::last_write_time(Path(spare), fs::file_time_type::clock::now() - std::chrono::hours(1));
  fs::last_write_time(Path("key"), fs::file_time_type::clock::now() - std::chrono::hours(1));
  common::Writer key;
  ASSERT_TRUE(Stage(&key, Path("key"), "new key", true));
  common::Writer* one[] = {&key};
  std::size_t failed = 99;
  ASSERT_EQ(common::CommitWrites(one, 1, &failed), 0);
  EXPECT_EQ(Get("key"), "new key");
  EXPECT_EQ(Names(), (std::vector<std::string>{"key"}));
}

}  // namespace
