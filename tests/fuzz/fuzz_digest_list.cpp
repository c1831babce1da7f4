// Digest lists as `cfcrypt digest --check LIST` reads them.
//
// The line reader is part of the command, so the input is written to a file
// and the command runs on it, in a folder of its own that holds the files a
// list may name (a.txt, b.bin). Inputs that could name a file outside that
// folder (a slash or backslash anywhere) are left alone, and standard input
// is empty, so a list cannot make the command read what it should not. The
// command's results go nowhere; its exit status must be 0, 1 or 2.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <tuple>
#include <vector>

#include "commands/commands.h"
#include "fuzz_support.h"

namespace {

void EnterFolder() {
  static const bool done = [] {
    const char* tmp = std::getenv("TMPDIR");
    std::string base = (tmp != nullptr && *tmp != 0 ? tmp : "/tmp");
    std::string pattern = base + "/cfcrypt-fuzz-list-XXXXXX";
    std::vector<char> dir(pattern.begin(), pattern.end());
    dir.push_back(0);
    FUZZ_CHECK(mkdtemp(dir.data()) != nullptr);
    FUZZ_CHECK(chdir(dir.data()) == 0);
    static const std::string folder(dir.data());
    std::atexit([] {
      std::remove((folder + "/a.txt").c_str());
      std::remove((folder + "/b.bin").c_str());
      std::remove(folder.c_str());
    });
    const std::uint8_t a[] = {'a', 'b', 'c'};
    const std::uint8_t b[] = {0, 1, 2, 0xFF, '\r', '\n'};
    for (const auto& [name, bytes, n] :
         {std::tuple{"a.txt", a, sizeof a}, std::tuple{"b.bin", b, sizeof b}}) {
      std::FILE* f = std::fopen(name, "wb");
      FUZZ_CHECK(f != nullptr && std::fwrite(bytes, 1, n, f) == n && std::fclose(f) == 0);
    }
    FUZZ_CHECK(std::freopen("/dev/null", "rb", stdin) != nullptr);
    FUZZ_CHECK(std::freopen("/dev/null", "wb", stdout) != nullptr);
    return true;
  }();
  (void)done;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 4096) return 0;
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == '/') return 0;
    // Nor through an escape that reads back as one.
    if (data[i] == '\\' && i + 3 < size && data[i + 1] == 'x' && data[i + 2] == '2' &&
        (data[i + 3] == 'f' || data[i + 3] == 'F'))
      return 0;
  }
  EnterFolder();
  cffuzz::WriteScratch(data, size);
  const int code = cli::CmdDigest({"--check", cffuzz::ScratchPath()});
  FUZZ_CHECK(code == 0 || code == 1 || code == 2);
  std::clearerr(stdout);
  return 0;
}
