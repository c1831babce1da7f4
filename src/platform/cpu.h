// What the processor offers the fast paths, detected once per process.
//
// Every accelerated routine of the library (digest cores, arithmetic
// kernels) is chosen by its own picker from these flags, and each picker
// falls back to the portable code, which stays the reference. The portable
// code can be forced for the whole process:
//   - at build time with the CMake option CF_PORTABLE_ONLY (defines
//     CF_PORTABLE_ONLY), which compiles every flag to false;
//   - at run time with the environment variable CFCRYPT_PORTABLE set to any
//     non-empty value other than "0", read once, on first use.
// Forcing changes speed only: every output is the same on every path.
#pragma once

namespace cf {

struct CpuFeatures {
  bool sse2;
  bool ssse3;
  bool sse41;
  bool avx2;  // also requires the operating system to save the YMM state
  bool bmi2;  // mulx
  bool adx;   // adcx, adox
  bool sha;   // sha1rnds4, sha1nexte, sha1msg1, sha1msg2
};

// The flags in force: detected on first call (thread-safe), all false when
// the portable code is forced or the processor is not x86.
const CpuFeatures& Cpu() noexcept;

// True when the portable code is forced (build option or environment).
bool PortableForced() noexcept;

}  // namespace cf
