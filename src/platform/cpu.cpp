#include "platform/cpu.h"

#include <cstdlib>
#include <cstring>

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#define CF_X86 1
#endif

namespace cf {

namespace {

bool ReadPortableForced() noexcept {
#ifdef CF_PORTABLE_ONLY
  return true;
#else
  const char* v = std::getenv("CFCRYPT_PORTABLE");
  return v != nullptr && v[0] != '\0' && std::strcmp(v, "0") != 0;
#endif
}

// CFCRYPT_NO_AVX512: the processor's AVX-512 reads as absent, so that a
// process picks what it would on a processor without it.
bool ReadAvx512Off() noexcept {
  const char* v = std::getenv("CFCRYPT_NO_AVX512");
  return v != nullptr && v[0] != '\0' && std::strcmp(v, "0") != 0;
}

CpuFeatures DetectFeatures() noexcept {
  CpuFeatures f{};
#ifdef CF_X86
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (__get_cpuid(0, &a, &b, &c, &d) == 0) return f;
  const unsigned max_leaf = a;
  if (__get_cpuid(1, &a, &b, &c, &d) == 0) return f;
  f.sse2 = (d >> 26) & 1;
  f.ssse3 = (c >> 9) & 1;
  f.sse41 = (c >> 19) & 1;
  const bool osxsave = (c >> 27) & 1;
  const bool avx = (c >> 28) & 1;
  bool ymm_saved = false;
  bool zmm_saved = false;
  if (osxsave && avx) {
    unsigned lo = 0, hi = 0;
    __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
    ymm_saved = (lo & 6u) == 6u;
    // SSE, AVX, the opmask registers and both halves of the ZMM state.
    zmm_saved = (lo & 0xE6u) == 0xE6u;
  }
  if (max_leaf >= 7 && __get_cpuid_count(7, 0, &a, &b, &c, &d) != 0) {
    f.avx2 = ymm_saved && ((b >> 5) & 1);
    f.bmi2 = (b >> 8) & 1;
    f.adx = (b >> 19) & 1;
    f.sha = (b >> 29) & 1;
    f.avx512ifma = zmm_saved && ((b >> 16) & 1) && ((b >> 21) & 1);
  }
  // The SHA and SSE4.1 paths use SSE registers only, which every x86 system
  // that runs this library saves.
  if (!f.sse2) f = CpuFeatures{};
#endif
  return f;
}

// The switch and the flags, read together once: a process is forced or not
// as a whole, whatever its environment does later.
struct CpuState {
  bool forced;
  CpuFeatures features;
};

CpuState Detect() noexcept {
  CpuState s{};
  s.forced = ReadPortableForced();
  if (!s.forced) s.features = DetectFeatures();
  if (ReadAvx512Off()) s.features.avx512ifma = false;
  return s;
}

const CpuState& State() noexcept {
  static const CpuState state = Detect();
  return state;
}

}  // namespace

bool PortableForced() noexcept {
  return State().forced;
}

const CpuFeatures& Cpu() noexcept {
  return State().features;
}

bool CpuHas(unsigned needs) noexcept {
  const CpuFeatures& f = Cpu();
  const bool has[kCpuNeedCount] = {f.sse2, f.ssse3, f.sse41, f.avx2,
                                   f.bmi2, f.adx,   f.sha,   f.avx512ifma};
  for (unsigned bit = 0; bit < kCpuNeedCount; ++bit) {
    if ((needs >> bit & 1u) != 0 && !has[bit]) return false;
  }
  return (needs >> kCpuNeedCount) == 0;
}

const char* CpuNeedName(unsigned bit) noexcept {
  static constexpr const char* kNames[kCpuNeedCount] = {"sse2", "ssse3", "sse4_1", "avx2",
                                                        "bmi2", "adx",   "sha_ni", "avx512ifma"};
  return bit < kCpuNeedCount ? kNames[bit] : "";
}

}  // namespace cf
