// The platform layer as the core meets it: today's date is the host's, on
// Windows also after 2038, files that are not regular files (a FIFO without a
// writer, a device) are refused at once instead of blocking, and per-thread
// slots are the system's, given back whole.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <pthread.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "cfcrypt.h"
#include "mp/params.h"
#include "platform/platform.h"
#include "sign/verify.h"
#include "sign_file.h"
#include "support/child_process.h"
#include "support/test_containers.h"

namespace {

// The host's date as `date +%Y-%m-%d` printed it when the test started
// (CF_HOST_DATE, set by the test's command line).
TEST(LocalDate, IsTheHostsDate) {
  const char* host = std::getenv("CF_HOST_DATE");
  if (host == nullptr || std::strlen(host) != 10) GTEST_SKIP() << "CF_HOST_DATE not set";
  std::uint16_t year = 0, month = 0, day = 0;
  ASSERT_TRUE(cf::LocalDate(&year, &month, &day));
  char today[32];
  std::snprintf(today, sizeof today, "%04u-%02u-%02u", static_cast<unsigned>(year),
                static_cast<unsigned>(month), static_cast<unsigned>(day));
  EXPECT_EQ(std::string(today), std::string(host));
}

// The calendar clock of the random generator's reseed is the runtime's
// time(), seconds since 1970, whichever way the platform reads it (the
// system clock on Windows, whose msvcrt time() is the oracle here).
TEST(ClockSeconds, IsTheRuntimesTime) {
  for (int i = 0; i < 3; ++i) {
    const auto before = static_cast<std::uint32_t>(std::time(nullptr));
    const std::uint32_t clock = cf::ClockSeconds();
    const auto after = static_cast<std::uint32_t>(std::time(nullptr));
    EXPECT_TRUE(clock == before || clock == after) << before << " " << clock << " " << after;
  }
}

// The open hands back the size, and the first read from the start delivers
// the whole file, no more, in one go; reads at offsets go on as before.
TEST(FileOpenRead, GivesTheSizeAndTheFirstReadTheWholeFile) {
  namespace fs = std::filesystem;
  std::random_device rd;
  const fs::path dir = fs::temp_directory_path() / ("cfcrypt_platform_" + std::to_string(rd()));
  fs::create_directories(dir);
  for (std::size_t n : {std::size_t{0}, std::size_t{1}, std::size_t{5000}}) {
    SCOPED_TRACE(n);
    std::vector<std::uint8_t> bytes(n);
    for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + 3);
    const std::string path = (dir / ("file" + std::to_string(n))).string();
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    if (n != 0) {
      ASSERT_EQ(std::fwrite(bytes.data(), 1, n, f), n);
    }
    std::fclose(f);

    cf::FileHandle h = cf::kInvalidFile;
    std::int64_t size = -1;
    ASSERT_EQ(cf::FileOpenRead(path.c_str(), &h, &size), cf::kOk);
    EXPECT_EQ(size, static_cast<std::int64_t>(n));
    std::vector<std::uint8_t> got(n + 1, 0xEE);
    std::int32_t count = -1;
    EXPECT_EQ(cf::FileReadFromStart(h, got.data(), static_cast<std::int32_t>(n + 1), &count),
              cf::kOk);
    EXPECT_EQ(count, static_cast<std::int32_t>(n));
    EXPECT_EQ(std::vector<std::uint8_t>(got.begin(), got.begin() + static_cast<std::ptrdiff_t>(n)),
              bytes);
    if (n > 1) {
      EXPECT_EQ(cf::FileReadAt(h, 1, got.data(), 2, &count), cf::kOk);
      EXPECT_EQ(count, 2);
      EXPECT_EQ(got[0], bytes[1]);
    }
    cf::FileClose(h);
  }
  std::error_code ec;
  fs::remove_all(dir, ec);
}

#ifdef _WIN32
// A clock of our own for the program: its import of GetLocalTime is pointed
// at a function that reports a day in 2040, as a machine whose clock has
// passed 2038 would.
void WINAPI LocalTimeIn2040(LPSYSTEMTIME t) {
  std::memset(t, 0, sizeof *t);
  t->wYear = 2040;
  t->wMonth = 6;
  t->wDayOfWeek = 5;
  t->wDay = 15;
  t->wHour = 12;
}

// Replaces every import slot of this program that holds target; returns how
// many there were.
int PointImportsAt(void* target, void* replacement) {
  auto* base = reinterpret_cast<std::uint8_t*>(::GetModuleHandleA(nullptr));
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  int replaced = 0;
  for (auto* imp = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + dir.VirtualAddress);
       imp->Name != 0; ++imp) {
    for (auto* slot = reinterpret_cast<IMAGE_THUNK_DATA*>(base + imp->FirstThunk);
         slot->u1.Function != 0; ++slot) {
      if (reinterpret_cast<void*>(slot->u1.Function) != target) continue;
      DWORD old = 0;
      ::VirtualProtect(&slot->u1.Function, sizeof slot->u1.Function, PAGE_READWRITE, &old);
      slot->u1.Function = reinterpret_cast<decltype(slot->u1.Function)>(replacement);
      ::VirtualProtect(&slot->u1.Function, sizeof slot->u1.Function, old, &old);
      ++replaced;
    }
  }
  return replaced;
}

// After 2038 the date is still right, and keys are judged by it: one whose
// end of validity has passed is expired, a later one loads.
TEST(LocalDate, After2038OnWindows) {
  void* real =
      reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleA("kernel32.dll"), "GetLocalTime"));
  ASSERT_NE(real, nullptr);
  ASSERT_GT(PointImportsAt(real, reinterpret_cast<void*>(&LocalTimeIn2040)), 0)
      << "the date does not come from GetLocalTime";
  std::uint16_t year = 0, month = 0, day = 0;
  const bool dated = cf::LocalDate(&year, &month, &day);

  const std::vector<std::uint8_t> x = cftest::FromHex(cftest::kDevPrivateValue);
  auto valid_until = [&x](std::uint16_t y) {
    return cftest::MakeSigner(x.data(), cftest::kDevHolder, [y](issuer::ContainerFields* f) {
      f->valid_day = 1;
      f->valid_month = 1;
      f->valid_year = y;
    });
  };
  issuer::SigningKeyPtr key;
  const cftest::TestSigner passed = valid_until(2040);
  const cftest::TestSigner later = valid_until(2045);
  const std::int16_t passed_status = issuer::LoadSigningKey(passed.container.data(), 313, &key);
  const std::int16_t later_status = issuer::LoadSigningKey(later.container.data(), 313, &key);
  PointImportsAt(reinterpret_cast<void*>(&LocalTimeIn2040), real);

  ASSERT_TRUE(dated);
  EXPECT_EQ(year, 2040);
  EXPECT_EQ(month, 6);
  EXPECT_EQ(day, 15);
  EXPECT_EQ(passed_status, cf::kKeyExpired);
  EXPECT_EQ(later_status, 0);
}

// A device is refused like a file that cannot be opened, by the file layer
// and by the signing tools.
TEST(FileOpenRead, RefusesDevices) {
  cf::FileHandle h = cf::kInvalidFile;
  EXPECT_EQ(cf::FileOpenRead("NUL", &h), cf::kErrOpen);
  EXPECT_EQ(h, cf::kInvalidFile);
  EXPECT_EQ(CF_CFS("NUL"), 0);
  const std::vector<std::uint8_t> x = cftest::FromHex(cftest::kDevPrivateValue);
  const cftest::TestSigner dev = cftest::MakeSigner(x.data(), cftest::kDevHolder);
  const auto r = issuer::SignFile(dev.container.data(), 313, "NUL");
  EXPECT_EQ(r.status, issuer::SignFileStatus::kUnreadable);
  EXPECT_EQ(r.detail, "not a regular file");
}
#else
using cftest::InChildWithin;

// A FIFO nobody writes to, and a device: the file layer, the verifier over
// it and CF_CFS refuse them at once; a regular file still opens.
TEST(FileOpenRead, RefusesSpecialFilesWithoutWaiting) {
  namespace fs = std::filesystem;
  std::random_device rd;
  const fs::path dir = fs::temp_directory_path() / ("cfcrypt_platform_" + std::to_string(rd()));
  fs::create_directories(dir);
  const std::string fifo = (dir / "fifo").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string plain = (dir / "plain").string();
  std::FILE* f = std::fopen(plain.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fputs("content", f);
  std::fclose(f);

  struct Case {
    std::string path;
    cf::Status open;
  } cases[] = {{fifo, cf::kErrOpen}, {"/dev/null", cf::kErrOpen}, {plain, cf::kOk}};
  for (const auto& c : cases) {
    int result = -1;
    ASSERT_TRUE(InChildWithin(
        5,
        [&c] {
          cf::FileHandle h = cf::kInvalidFile;
          const cf::Status opened = cf::FileOpenRead(c.path.c_str(), &h);
          cf::FileClose(h);
          if (opened != c.open) return 1;
          if (c.open == cf::kOk) return 0;
          if (cf::VerifyFile(c.path.c_str(), nullptr, 0, cf::kVerifyAnyKey) != cf::kErrOpen &&
              cf::kBuiltinKeySize != 0)
            return 2;
          return CF_CFS(c.path.c_str()) == 0 ? 0 : 3;
        },
        &result))
        << c.path << " blocked";
    EXPECT_EQ(result, 0) << c.path;
  }
  std::error_code ec;
  fs::remove_all(dir, ec);
}
#endif

// How many thread-local indexes (pthread keys) the system still has free.
long FreeSystemSlots() {
#ifdef _WIN32
  std::vector<DWORD> taken;
  for (DWORD i; (i = TlsAlloc()) != TLS_OUT_OF_INDEXES;) taken.push_back(i);
  for (DWORD i : taken) TlsFree(i);
#else
  std::vector<pthread_key_t> taken;
  for (pthread_key_t k; pthread_key_create(&k, nullptr) == 0;) taken.push_back(k);
  for (pthread_key_t k : taken) pthread_key_delete(k);
#endif
  return static_cast<long>(taken.size());
}

TEST(ThreadSlot, HoldsAValuePerThreadAndGoesBackWhole) {
  const long free_before = FreeSystemSlots();
  cf::ThreadSlot slot{};
  int a = 0, b = 0;
  // Reading, or setting what every thread reads anyway, takes no slot.
  EXPECT_EQ(cf::ThreadSlotGet(&slot), nullptr);
  EXPECT_TRUE(cf::ThreadSlotSet(&slot, nullptr));
  EXPECT_EQ(slot.id.load(), 0u);

  ASSERT_TRUE(cf::ThreadSlotSet(&slot, &a));
  EXPECT_EQ(FreeSystemSlots(), free_before - 1);
  void* seen_first = &a;
  void* seen_after = nullptr;
  std::thread other([&] {
    seen_first = cf::ThreadSlotGet(&slot);
    cf::ThreadSlotSet(&slot, &b);
    seen_after = cf::ThreadSlotGet(&slot);
  });
  other.join();
  EXPECT_EQ(seen_first, nullptr) << "a new thread starts with null";
  EXPECT_EQ(seen_after, &b);
  EXPECT_EQ(cf::ThreadSlotGet(&slot), &a) << "another thread's value is its own";

  cf::ThreadSlotClose(&slot);
  EXPECT_EQ(cf::ThreadSlotGet(&slot), nullptr);
  EXPECT_EQ(FreeSystemSlots(), free_before);
  cf::ThreadSlotClose(&slot);  // closing again does nothing
  EXPECT_EQ(FreeSystemSlots(), free_before);
}

#ifdef _WIN32
// The host's last-error value after a call is its own, and TlsGetValue would
// clear it.
TEST(ThreadSlot, LeavesTheLastErrorAlone) {
  cf::ThreadSlot slot{};
  int a = 0;
  SetLastError(ERROR_FILE_NOT_FOUND);
  ASSERT_TRUE(cf::ThreadSlotSet(&slot, &a));
  EXPECT_EQ(cf::ThreadSlotGet(&slot), &a);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  cf::ThreadSlotClose(&slot);
}
#endif

}  // namespace
