// CF_CFS on a large signed file beside `openssl dgst -sha1` and `sha1sum` on
// the same file: wall time and peak resident memory of each, every one run
// as a child process of its own (wait4 reports the child's peak), the file
// in the page cache. The way the library checked a file before (the file
// read into one buffer, then VerifySignedData, on today's digest) is
// measured beside them as "whole-file buffer".
//   build/native/bench_cfs [--mib N] [--runs N] [--dir DIR]
// The signed file (N MiB of content and a record of the development key,
// which the built-in key verifies) is made once in DIR and kept.
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "cfcrypt.h"
#include "digest/sha0_block.h"
#include "keys/signing_key.h"
#include "platform/platform.h"
#include "sign/record.h"
#include "sign/sign.h"
#include "sign/verify.h"

namespace {

double Now() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

bool MakeSignedFile(const std::string& path, std::size_t mib) {
  struct stat st {};
  const std::size_t content_size = mib << 20;
  // A file of an earlier run is taken again only when it is ours, regular,
  // of the size, and verifies.
  if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
      static_cast<std::size_t>(st.st_size) == content_size + cf::kRecordSize &&
      cf::VerifyFile(path.c_str(), nullptr, 0, cf::kVerifyAnyKey) == cf::kOk) {
    return true;
  }
  std::ifstream kf(CF_DEV_KEY_PATH, std::ios::binary);
  const std::vector<char> container((std::istreambuf_iterator<char>(kf)), {});
  cf::SigningKey* key = cf::LoadPrivateKey(container.data());
  if (container.size() != CF_KEY_CONTAINER_SIZE || key == nullptr) {
    std::fprintf(stderr, "bench_cfs: cannot load %s\n", CF_DEV_KEY_PATH);
    return false;
  }
  std::vector<std::uint8_t> data(content_size + cf::kRecordSize);
  std::uint32_t x = 12345;
  for (std::size_t i = 0; i < content_size; ++i) {
    x = x * 1103515245u + 12345u;
    data[i] = static_cast<std::uint8_t>(x >> 24);
  }
  std::uint8_t* place = data.data() + content_size;
  const cf::Status signed_ =
      cf::SignData(key, data.data(), static_cast<std::int32_t>(content_size), &place, nullptr);
  cf::ReleaseSigningKey(key);
  if (signed_ != cf::kOk) return false;
  // Written under a fresh name of its own (mkstemp: exclusive, 0600) and
  // renamed into place.
  std::string tmp = path + ".XXXXXX";
  const int fd = ::mkstemp(tmp.data());
  if (fd < 0) return false;
  std::FILE* f = ::fdopen(fd, "wb");
  if (f == nullptr) {
    ::close(fd);
    ::unlink(tmp.c_str());
    return false;
  }
  const bool ok = std::fwrite(data.data(), 1, data.size(), f) == data.size();
  if (std::fclose(f) != 0 || !ok || std::rename(tmp.c_str(), path.c_str()) != 0) {
    ::unlink(tmp.c_str());
    return false;
  }
  return true;
}

// The check as the library made it before: the whole file in one buffer.
int WholeFileCheck(const char* path) {
  cf::FileHandle file = cf::kInvalidFile;
  if (cf::FileOpenRead(path, &file) != cf::kOk) return 1;
  std::int32_t size = 0;
  cf::Status status = cf::FileSize32(file, &size);
  std::vector<std::uint8_t> buffer(static_cast<std::size_t>(size > 0 ? size : 1));
  if (status == cf::kOk) status = cf::FileReadAll(file, buffer.data(), size);
  cf::FileClose(file);
  if (status == cf::kOk) {
    status = cf::VerifySignedData(buffer.data(), size, nullptr, true, nullptr, 0, 0);
  }
  return status == cf::kOk ? 0 : 1;
}

struct Result {
  double seconds;
  long max_rss_kib;
  int status;
};

// Runs argv as a child; its wall time, peak resident set and exit status.
Result RunChild(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const double start = Now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (std::freopen("/dev/null", "w", stdout) == nullptr) _exit(126);
    ::execvp(argv[0], argv.data());
    _exit(127);
  }
  int wstatus = 0;
  rusage usage{};
  ::wait4(pid, &wstatus, 0, &usage);
  const double seconds = Now() - start;
  return {seconds, usage.ru_maxrss, WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1};
}

}  // namespace

int main(int argc, char** argv) {
  // Child modes: one check, its answer as the exit status (0 verified).
  if (argc == 3 && std::strcmp(argv[1], "--cf-cfs") == 0) return CF_CFS(argv[2]) == 1 ? 0 : 1;
  if (argc == 3 && std::strcmp(argv[1], "--whole-file") == 0) return WholeFileCheck(argv[2]);

  std::size_t mib = 256;
  int runs = 5;
  std::string dir = "/tmp";
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--mib") == 0) mib = std::strtoul(argv[i + 1], nullptr, 10);
    if (std::strcmp(argv[i], "--runs") == 0) runs = std::atoi(argv[i + 1]);
    if (std::strcmp(argv[i], "--dir") == 0) dir = argv[i + 1];
  }
  const std::string path = dir + "/cfcrypt-bench-" + std::to_string(mib) + "m.signed";
  if (!MakeSignedFile(path, mib)) {
    std::fprintf(stderr, "bench_cfs: cannot make %s\n", path.c_str());
    return 1;
  }
  const std::string self = argv[0];
  struct Tool {
    std::string name;
    std::vector<std::string> args;
  };
  const std::vector<Tool> tools = {
      {std::string("CF_CFS [") + cf::DigestCoreName() + "]", {self, "--cf-cfs", path}},
      {"whole-file buffer", {self, "--whole-file", path}},
      {"openssl dgst -sha1", {"openssl", "dgst", "-sha1", path}},
      {"sha1sum", {"sha1sum", path}},
  };
  // Warm the page cache, then each tool once unmeasured.
  for (const Tool& t : tools) RunChild(t.args);
  std::vector<Result> best(tools.size(), Result{1e9, 0, 0});
  for (int r = 0; r < runs; ++r) {
    // Interleaved, so that a change in the machine's load hits every tool.
    for (std::size_t i = 0; i < tools.size(); ++i) {
      const Result got = RunChild(tools[i].args);
      if (got.status != 0) {
        std::fprintf(stderr, "bench_cfs: %s exited %d\n", tools[i].name.c_str(), got.status);
        return 1;
      }
      best[i].seconds = std::min(best[i].seconds, got.seconds);
      best[i].max_rss_kib = std::max(best[i].max_rss_kib, got.max_rss_kib);
    }
  }
  const double peer = best[2].seconds;
  std::printf("%zu MiB signed file, best of %d runs, file in the page cache\n", mib, runs);
  std::printf("%-24s %10s %10s %16s %14s\n", "check", "seconds", "MB/s", "x openssl time",
              "peak RSS MiB");
  for (std::size_t i = 0; i < tools.size(); ++i) {
    std::printf("%-24s %10.3f %10.0f %16.2f %14.1f\n", tools[i].name.c_str(), best[i].seconds,
                static_cast<double>(mib << 20) / best[i].seconds / 1e6, best[i].seconds / peer,
                static_cast<double>(best[i].max_rss_kib) / 1024.0);
  }
  return 0;
}
