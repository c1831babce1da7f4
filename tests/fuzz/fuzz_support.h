// Pieces the fuzz targets share: the check that ends a run on a broken
// invariant, exact-size copies of the input (so AddressSanitizer sees any
// read past what a parser may touch), fixed clock, date and randomness for
// reproducible runs, and scratch files for the parsers that read files.
//
// A target is a plain function over bytes; under libFuzzer a failed check is
// a crash with the input saved, under the replay driver a failing test.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "keys/random.h"
#include "keys/signing_key.h"

#define FUZZ_CHECK(cond)                                                                \
  do {                                                                                  \
    if (!(cond)) {                                                                      \
      std::fprintf(stderr, "%s:%d: invariant broken: %s\n", __FILE__, __LINE__, #cond); \
      std::abort();                                                                     \
    }                                                                                   \
  } while (0)

namespace cffuzz {

using Bytes = std::vector<std::uint8_t>;

// A heap block of exactly n bytes holding the first n bytes of data, the
// rest zero: reading one byte past it is a fault under AddressSanitizer.
class ExactBuffer {
 public:
  ExactBuffer(const std::uint8_t* data, std::size_t size, std::size_t n)
      : bytes_(new std::uint8_t[n == 0 ? 1 : n]), size_(n) {
    std::memset(bytes_.get(), 0, n == 0 ? 1 : n);
    if (size != 0) std::memcpy(bytes_.get(), data, size < n ? size : n);
  }
  std::uint8_t* data() { return bytes_.get(); }
  const std::uint8_t* data() const { return bytes_.get(); }
  std::size_t size() const { return size_; }

 private:
  std::unique_ptr<std::uint8_t[]> bytes_;
  std::size_t size_;
};

// The input as a NUL-terminated text in a block of exactly its length + 1.
inline std::unique_ptr<char[]> ExactText(const std::uint8_t* data, std::size_t size) {
  std::unique_ptr<char[]> text(new char[size + 1]);
  if (size != 0) std::memcpy(text.get(), data, size);
  text[size] = 0;
  return text;
}

// Fixed seams: the randomness of a container load, the generator's clock and
// state, and today's date (2026-06-15), so that a run repeats exactly.
inline bool FixedRandom(void* buffer, std::size_t n) noexcept {
  auto* p = static_cast<std::uint8_t*>(buffer);
  for (std::size_t i = 0; i < n; ++i) p[i] = static_cast<std::uint8_t>(0x5A ^ (i * 29));
  return true;
}
inline std::uint32_t FixedClock() noexcept {
  return 0x12345678u;
}
inline bool FixedDate(std::uint16_t* year, std::uint16_t* month, std::uint16_t* day) noexcept {
  *year = 2026;
  *month = 6;
  *day = 15;
  return true;
}
inline void FixSeams() {
  cf::SetSystemRandomSource(FixedRandom);
  cf::SetDateSource(FixedDate);
  cf::RandomSetClock(FixedClock);
  cf::RandomSetState(1, 0);
}

// A file path of this process's own for parsers that read files; the
// command-line targets write each input there. The name is kept in a plain
// array, so that the removal at exit never reads a string already destroyed
// (a static string made here would be destroyed before the handler runs, and
// the file would stay behind).
inline const char* ScratchPath() {
  static char name[4096];
  static const bool made = [] {
    const char* dir = std::getenv("TMPDIR");
    const std::string p =
        std::string(dir != nullptr && *dir != 0 ? dir : "/tmp") + "/cfcrypt-fuzz-XXXXXX";
    FUZZ_CHECK(p.size() < sizeof name);
    std::memcpy(name, p.c_str(), p.size() + 1);
    const int fd = mkstemp(name);
    FUZZ_CHECK(fd >= 0);
    close(fd);
    std::atexit([] { std::remove(name); });
    return true;
  }();
  (void)made;
  return name;
}

inline void WriteScratch(const std::uint8_t* data, std::size_t size) {
  std::FILE* f = std::fopen(ScratchPath(), "wb");
  FUZZ_CHECK(f != nullptr);
  if (size != 0) FUZZ_CHECK(std::fwrite(data, 1, size, f) == size);
  FUZZ_CHECK(std::fclose(f) == 0);
}

// Loads a file whole; empty when it cannot be read.
inline Bytes ReadFileBytes(const std::string& path) {
  Bytes out;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return out;
  std::uint8_t buf[4096];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;)
    out.insert(out.end(), buf, buf + n);
  std::fclose(f);
  return out;
}

}  // namespace cffuzz
