// The one writer every output goes through (the command line's outputs and
// paramgen's, over common/file_io.h), and the folder walk's view of the
// temporaries it leaves while it works.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "common/file_io.h"
#include "files/files.h"
#include "files/walk.h"
#include "support/child_process.h"

namespace {

namespace fs = std::filesystem;

class OutputFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device rd;
    dir_ = fs::temp_directory_path() / ("cfcrypt_output_" + std::to_string(rd()));
    fs::create_directories(dir_);
  }
  void TearDown() override {
    common::SetWriteStepHook(nullptr);
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  std::string Path(const std::string& name) const { return (dir_ / name).string(); }

  std::string Put(const std::string& name, const std::string& text) const {
    const std::string p = Path(name);
    std::FILE* f = std::fopen(p.c_str(), "wb");
    EXPECT_NE(f, nullptr);
    if (f != nullptr) {
      std::fwrite(text.data(), 1, text.size(), f);
      std::fclose(f);
    }
    return p;
  }

  static std::string Get(const std::string& path) {
    std::string out;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return "<missing>";
    char chunk[4096];
    std::size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, f)) > 0) out.append(chunk, got);
    std::fclose(f);
    return out;
  }

  std::vector<std::string> Listing(const fs::path& folder) const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder))
      names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  static bool Write(const std::string& path, const std::string& text, bool replace,
                    bool owner_only = false, const std::vector<cli::ReadFileName>& inputs = {}) {
    return cli::WriteOutputFile(path, "output", text.data(), text.size(), replace, owner_only,
                                inputs);
  }

  fs::path dir_;
};

// What the hooks saw: the target's content and the temporary's, at the
// moment the temporary was written whole.
std::string g_target;
std::string g_seen_target;
std::string g_seen_temporary;

void LookWhenWritten(common::WriteStep step, const std::string& temporary) {
  if (step != common::WriteStep::kTemporaryWritten) return;
  std::FILE* f = std::fopen(g_target.c_str(), "rb");
  g_seen_target = f == nullptr ? "<missing>" : "present";
  if (f != nullptr) std::fclose(f);
  g_seen_temporary = temporary;
}

// A new file and a replaced one alike are written under a temporary name and
// renamed into place: a run killed at any point leaves the old state or the
// new file whole (strip -o, pubkey -o, keygen, without --force as with it).
TEST_F(OutputFileTest, EveryWriteGoesThroughATemporary) {
  for (const bool replace : {false, true}) {
    g_target = Path(replace ? "old" : "new");
    if (replace) Put("old", "the old bytes");
    g_seen_target.clear();
    g_seen_temporary.clear();
    common::SetWriteStepHook(LookWhenWritten);
    ASSERT_TRUE(Write(g_target, "the new bytes", replace));
    common::SetWriteStepHook(nullptr);
    EXPECT_EQ(g_seen_target, replace ? "present" : "<missing>");
    ASSERT_FALSE(g_seen_temporary.empty());
    EXPECT_TRUE(common::IsTemporaryName(fs::path(g_seen_temporary).filename().string()));
    EXPECT_EQ(fs::path(g_seen_temporary).parent_path(), dir_);
    EXPECT_EQ(Get(g_target), "the new bytes");
  }
  EXPECT_EQ(Listing(dir_), (std::vector<std::string>{"new", "old"}));
}

// Without --force a file that appears while the bytes are written is never
// replaced; the run fails and leaves it, and no temporary.
void PlantTheTarget(common::WriteStep step, const std::string&) {
  if (step != common::WriteStep::kTemporaryWritten) return;
  std::FILE* f = std::fopen(g_target.c_str(), "wb");
  if (f != nullptr) {
    std::fputs("planted", f);
    std::fclose(f);
  }
}

TEST_F(OutputFileTest, WithoutReplaceAFileThatAppearsStays) {
  g_target = Path("out");
  common::SetWriteStepHook(PlantTheTarget);
  EXPECT_FALSE(Write(g_target, "mine", false));
  common::SetWriteStepHook(nullptr);
  EXPECT_EQ(Get(g_target), "planted");
  EXPECT_EQ(Listing(dir_), std::vector<std::string>{"out"});
}

// An output that is one of the command's inputs, under another spelling or
// another name of the same file, is refused and left alone (pubkey -o C --force
// C would otherwise put the public record over the private container).
TEST_F(OutputFileTest, AnInputIsNeverTheOutput) {
  const std::string container = Put("C.key", "the private container");
  std::vector<std::string> names = {container, (dir_ / "." / "C.key").string()};
#ifndef _WIN32
  fs::create_hard_link(container, dir_ / "link.key");
  names.push_back(Path("link.key"));
#endif
  for (const std::string& out : names) {
    EXPECT_FALSE(Write(out, "a public record", true, false, {{container, "the key container"}}))
        << out;
    EXPECT_EQ(Get(container), "the private container");
  }
  // Another file is written, of course.
  EXPECT_TRUE(Write(Path("P.pub"), "a public record", true, false, {{container, "the key"}}));
}

#ifndef _WIN32

std::vector<unsigned> g_modes;

void RecordMode(common::WriteStep step, const std::string& temporary) {
  if (step == common::WriteStep::kFolderOpened || step == common::WriteStep::kRenamed) return;
  struct stat st {};
  g_modes.push_back(::stat(temporary.c_str(), &st) == 0 ? st.st_mode & 07777 : 07777);
}

// Every temporary is 0600 from its creation on, so no other user can open
// (and lock) it while it is written. A private file (a key container, a seal
// secret, a private key file) stays so, whatever it replaces; any other
// output that replaces a file takes that file's permission bits (never
// set-ID), and a new one is 0666 less the umask, once it is whole.
TEST_F(OutputFileTest, ModesFromCreationOn) {
  const mode_t old_umask = ::umask(022);
  const struct {
    int old_mode;  // -1: no file there
    bool owner_only;
    unsigned created, final_mode;
    mode_t mask = 022;
  } cases[] = {
      {-1, true, 0600, 0600},    {0644, true, 0600, 0600},     {0666, true, 0600, 0600},
      {-1, false, 0600, 0644},   {0640, false, 0600, 0640},    {04755, false, 0600, 0755},
      {0604, false, 0600, 0604}, {-1, false, 0600, 0640, 027}, {-1, false, 0600, 0666, 0},
  };
  for (const auto& c : cases) {
    ::umask(c.mask);
    const std::string path = Path("k.key");
    std::error_code ec;
    fs::remove(path, ec);
    if (c.old_mode >= 0) {
      Put("k.key", "old");
      ASSERT_EQ(::chmod(path.c_str(), static_cast<mode_t>(c.old_mode)), 0);
    }
    g_modes.clear();
    common::SetWriteStepHook(RecordMode);
    ASSERT_TRUE(Write(path, "new", true, c.owner_only));
    common::SetWriteStepHook(nullptr);
    ASSERT_EQ(g_modes.size(), 2u);
    EXPECT_EQ(g_modes[0], c.created) << std::oct << c.old_mode;
    EXPECT_EQ(g_modes[1], c.created) << std::oct << c.old_mode;
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, c.final_mode) << std::oct << c.old_mode;
  }
  ::umask(old_umask);
}

// A temporary of the target's name that a killed run left (unlocked, older
// than this run) goes with the next write of that name; one a live run holds
// locked stays, however old it looks.
TEST_F(OutputFileTest, KilledRunsTemporaryGoesWithTheNextWrite) {
  const std::string stale = Put(".k.key.cfcrypt-00000001", "a container, at 0644");
  const std::string live = Put(".k.key.cfcrypt-00000000", "a live run's copy");
  for (const std::string& p : {stale, live})
    fs::last_write_time(p, fs::file_time_type::clock::now() - std::chrono::minutes(5));
  const int held = ::open(live.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  EXPECT_TRUE(Write(Path("k.key"), "container", true, true));
  ::close(held);
  EXPECT_EQ(Listing(dir_), (std::vector<std::string>{".k.key.cfcrypt-00000000", "k.key"}));
}

// A file's temporaries have sixteen names; a write looks at each of them
// (never listing the folder), removes the stale ones wherever they are and
// takes the first free name. Other files' temporaries stay, and so do names
// beyond the sixteen. With all sixteen taken (held by live runs, or planted
// as folders by another user) a write still goes through, under a random
// name of the same form.
TEST_F(OutputFileTest, TemporariesTakeTheFirstFreeOfSixteenNames) {
  const auto old = [this](const std::string& name) {
    const std::string p = Put(name, "half a copy");
    fs::last_write_time(p, fs::file_time_type::clock::now() - std::chrono::minutes(5));
    return p;
  };
  std::vector<int> held;
  const auto hold = [&held](const std::string& p) {
    const int fd = ::open(p.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);
    held.push_back(fd);
  };
  hold(old(".b.cfcrypt-00000000"));
  old(".b.cfcrypt-00000005");
  old(".b.cfcrypt-0000000f");
  old(".b.cfcrypt-00000010");
  old(".a.cfcrypt-00000001");
  g_target = Path("b");
  g_seen_temporary.clear();
  common::SetWriteStepHook(LookWhenWritten);
  EXPECT_TRUE(Write(Path("b"), "b", false));
  common::SetWriteStepHook(nullptr);
  EXPECT_EQ(fs::path(g_seen_temporary).filename(), ".b.cfcrypt-00000001");
  EXPECT_EQ(Listing(dir_), (std::vector<std::string>{".a.cfcrypt-00000001", ".b.cfcrypt-00000000",
                                                     ".b.cfcrypt-00000010", "b"}));
  for (int slot = 1; slot < 16; ++slot) hold(Put(common::TemporaryNameFor("b", slot), "live"));
  g_seen_temporary.clear();
  common::SetWriteStepHook(LookWhenWritten);
  EXPECT_TRUE(Write(Path("b"), "b again", true));
  common::SetWriteStepHook(nullptr);
  EXPECT_EQ(Get(Path("b")), "b again");
  const std::string random = fs::path(g_seen_temporary).filename().string();
  EXPECT_TRUE(common::IsTemporaryName(random)) << random;
  for (int slot = 0; slot < 16; ++slot) EXPECT_NE(random, common::TemporaryNameFor("b", slot));
  EXPECT_FALSE(fs::exists(dir_ / random));
  EXPECT_EQ(Listing(dir_).size(), 19u);  // the sixteen, .a's, .b's -00000010, b
  for (const int fd : held) ::close(fd);
  // Released, they are stale: the next write removes all sixteen.
  EXPECT_TRUE(Write(Path("b"), "b once more", true));
  EXPECT_EQ(Get(Path("b")), "b once more");
  EXPECT_EQ(Listing(dir_),
            (std::vector<std::string>{".a.cfcrypt-00000001", ".b.cfcrypt-00000010", "b"}));
  // Folders at every slot's name are never stale, and do not stop a write.
  for (int slot = 0; slot < 16; ++slot)
    fs::create_directory(dir_ / common::TemporaryNameFor("c", slot));
  EXPECT_TRUE(Write(Path("c"), "c", false));
  EXPECT_EQ(Get(Path("c")), "c");
}

// The folder swapped for a link to another folder after it was opened: the
// file still lands in the folder that was opened, and nothing anywhere else.
fs::path g_folder;
fs::path g_elsewhere;

void SwapTheFolder(common::WriteStep step, const std::string&) {
  if (step != common::WriteStep::kFolderOpened) return;
  fs::rename(g_folder, fs::path(g_folder.string() + ".moved"));
  fs::create_directory_symlink(g_elsewhere, g_folder);
}

TEST_F(OutputFileTest, FolderSwappedMidWriteWritesNowhereElse) {
  g_folder = dir_ / "out";
  g_elsewhere = dir_ / "elsewhere";
  fs::create_directories(g_folder);
  fs::create_directories(g_elsewhere);
  for (const bool replace : {false, true}) {
    common::SetWriteStepHook(SwapTheFolder);
    EXPECT_TRUE(Write((g_folder / "file").string(), "bytes", replace));
    common::SetWriteStepHook(nullptr);
    EXPECT_EQ(Listing(g_elsewhere), std::vector<std::string>{});
    EXPECT_EQ(Get((dir_ / "out.moved" / "file").string()), "bytes");
    fs::remove(g_folder);
    fs::remove_all(dir_ / "out.moved");
    fs::create_directories(g_folder);
  }
}

// A tree check takes a file named as a temporary for one only while a live
// run holds it (its lock taken); any other is handed to the caller, which
// refuses it as a result (verify -r).
TEST_F(OutputFileTest, WalkLeavesOutOnlyTemporariesALiveRunHolds) {
  Put("a.txt", "data");
  const std::string planted = Put(".a.txt.cfcrypt-0123abcd", "planted");
  const std::string live = Put(".b.cfcrypt-89abcdef", "a live run's copy");
  const int held = ::open(live.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  const std::string root = dir_.string();
  std::vector<std::string> files;
  std::vector<cli::WalkProblem> problems;
  std::vector<cli::WalkSkip> skipped;
  std::vector<std::string> unheld;
  cli::WalkFolder(root, &files, &problems, &skipped, &unheld);
  ::close(held);
  EXPECT_EQ(files, (std::vector<std::string>{root + "/.a.txt.cfcrypt-0123abcd", root + "/a.txt"}));
  EXPECT_EQ(unheld, std::vector<std::string>{root + "/.a.txt.cfcrypt-0123abcd"});
  ASSERT_EQ(skipped.size(), 1u);
  EXPECT_EQ(skipped[0].path, root + "/.b.cfcrypt-89abcdef");
  EXPECT_TRUE(problems.empty());
}

// Names of 238 to 255 bytes, too long for .NAME.cfcrypt-XXXXXXXX to fit a
// file name, are written through a temporary of a shortened stem, under the
// same rules: its stale temporaries go with the next write of that name,
// those of another long name that starts alike stay.
class LongNameTest : public OutputFileTest {};

TEST_F(LongNameTest, WrittenThroughAShortTemporary) {
  const std::string e_acute = "\xC3\xA9";
  std::string accents;  // 255 bytes of two-byte characters but one
  while (accents.size() < 253) accents += e_acute;
  accents += "x";
  for (const std::string& name :
       {std::string(237, 'n'), std::string(238, 'n'), std::string(255, 'n'), accents}) {
    SCOPED_TRACE(name.size());
    const std::string stale = common::TemporaryNameFor(name, 3);
    ASSERT_LE(stale.size(), 255u);
    const std::string other = common::TemporaryNameFor(name.substr(0, 254) + "z", 3);
    Put(stale, "a killed run's copy");
    fs::last_write_time(Path(stale), fs::file_time_type::clock::now() - std::chrono::minutes(5));
    if (name.size() > 237) Put(other, "another file's copy");
    for (const bool replace : {false, true}) {
      g_target = Path(name);
      g_seen_temporary.clear();
      common::SetWriteStepHook(LookWhenWritten);
      EXPECT_TRUE(Write(Path(name), replace ? "replaced" : "new", replace));
      common::SetWriteStepHook(nullptr);
      const std::string temp = fs::path(g_seen_temporary).filename().string();
      EXPECT_TRUE(common::IsTemporaryName(temp)) << temp;
      EXPECT_EQ(temp, common::TemporaryNameFor(name, 0));
      EXPECT_EQ(Get(Path(name)), replace ? "replaced" : "new");
    }
    std::vector<std::string> want = {name};
    if (name.size() > 237) want.push_back(other);
    std::sort(want.begin(), want.end());
    EXPECT_EQ(Listing(dir_), want);
    for (const std::string& n : want) fs::remove(dir_ / n);
  }
}

// No other user can open a temporary while it is written, let alone take its
// lock before its run does (which once held a write, and its interrupts, for
// good): a new file, one that replaces another and a private one alike. Run
// as root, where another user exists to try.
bool g_other_user_opened = false;

void OpenAsNobody(common::WriteStep step, const std::string& temporary) {
  if (step != common::WriteStep::kTemporaryCreated) return;
  int code = 0;
  ASSERT_TRUE(cftest::InChildWithin(
      10,
      [&temporary] {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) return 2;
        const int fd = ::open(temporary.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        return fd < 0 && errno == EACCES ? 0 : 1;
      },
      &code));
  ASSERT_NE(code, 2) << "cannot become another user";
  if (code != 0) g_other_user_opened = true;
}

class TemporaryAccessTest : public OutputFileTest {};

TEST_F(TemporaryAccessTest, NoOtherUserOpensATemporary) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to act as another user";
  // The folder as open as a shared one: only the file's own mode keeps others out.
  fs::permissions(dir_, fs::perms::all | fs::perms::sticky_bit);
  const mode_t old_umask = ::umask(0);
  Put("old", "old");
  ::chmod(Path("old").c_str(), 0666);
  for (const auto& [name, replace, owner_only] :
       {std::tuple{"new", false, false}, std::tuple{"old", true, false},
        std::tuple{"private", false, true}}) {
    g_other_user_opened = false;
    common::SetWriteStepHook(OpenAsNobody);
    EXPECT_TRUE(Write(Path(name), "bytes", replace, owner_only)) << name;
    common::SetWriteStepHook(nullptr);
    EXPECT_FALSE(g_other_user_opened) << name;
  }
  ::umask(old_umask);
}

#endif  // _WIN32

}  // namespace
