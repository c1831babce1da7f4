// What the processor offers the fast paths, detected once per process.
//
// Every accelerated routine of the library (digest cores, arithmetic
// kernels, the cipher's keystream) is a variant of its family
// (platform/variants.h), available where the processor has the features it
// needs; the portable code stays the reference of every family.
//
// The portable switch. The portable code can be forced for the whole
// process:
//   - at build time with the CMake option CF_PORTABLE_ONLY (defines
//     CF_PORTABLE_ONLY), which compiles every flag to false and leaves the
//     processor-specific variants out of the build;
//   - at run time with the environment variable CFCRYPT_PORTABLE set to any
//     non-empty value other than "0".
// A narrower switch, CFCRYPT_NO_AVX512 (any non-empty value other than "0"),
// reads the processor's AVX-512 as absent: a process then picks what it
// would on a processor without it (the arithmetic without its IFMA comb),
// for a comparison or where the wide vectors are not wanted.
// The variables are read once, together with the processor's flags, so that
// PortableForced() and Cpu() can never disagree within a process. Forced,
// every flag reads false and every family runs its first (portable)
// variant. Forcing changes speed only: every output is the same on every
// path. Other files that mention the switch point here.
#pragma once

namespace cf {

struct CpuFeatures {
  bool sse2;
  bool ssse3;
  bool sse41;
  bool avx2;        // also requires the operating system to save the YMM state
  bool bmi2;        // mulx
  bool adx;         // adcx, adox
  bool sha;         // sha1rnds4, sha1nexte, sha1msg1, sha1msg2
  bool avx512ifma;  // with AVX-512F, and the operating system saving the ZMM state
};

// The flags in force: detected on first call (thread-safe), all false when
// the portable code is forced or the processor is not x86.
const CpuFeatures& Cpu() noexcept;

// True when the portable code is forced (build option or environment).
bool PortableForced() noexcept;

// What a variant needs of the processor, as a set of these bits.
enum CpuNeed : unsigned {
  kNeedsNothing = 0,
  kNeedsSse2 = 1u << 0,
  kNeedsSsse3 = 1u << 1,
  kNeedsSse41 = 1u << 2,
  kNeedsAvx2 = 1u << 3,
  kNeedsBmi2 = 1u << 4,
  kNeedsAdx = 1u << 5,
  kNeedsSha = 1u << 6,
  kNeedsAvx512Ifma = 1u << 7,
};
inline constexpr unsigned kCpuNeedCount = 8;

// True when Cpu() has every feature in needs (always for kNeedsNothing).
bool CpuHas(unsigned needs) noexcept;

// The name of need bit i (0 to kCpuNeedCount - 1) as Linux spells the flag
// in /proc/cpuinfo ("sse2", "ssse3", "sse4_1", "avx2", "bmi2", "adx",
// "sha_ni"), for tools that compare with what the host advertises.
const char* CpuNeedName(unsigned bit) noexcept;

}  // namespace cf
