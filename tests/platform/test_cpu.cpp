#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "platform/cpu.h"

namespace {

bool PortableRequested() {
#ifdef CF_PORTABLE_ONLY
  return true;
#else
  const char* v = std::getenv("CFCRYPT_PORTABLE");
  return v != nullptr && v[0] != '\0' && std::strcmp(v, "0") != 0;
#endif
}

// The suite runs once as it is and once with CFCRYPT_PORTABLE=1; in the
// second run no fast path may be offered to any picker.
TEST(Cpu, PortableSwitchTurnsEveryFlagOff) {
  EXPECT_EQ(cf::PortableForced(), PortableRequested());
  if (!cf::PortableForced()) GTEST_SKIP() << "portable code not forced in this run";
  const cf::CpuFeatures& f = cf::Cpu();
  EXPECT_FALSE(f.sse2 || f.ssse3 || f.sse41 || f.avx2 || f.bmi2 || f.adx || f.sha);
}

// Flags that imply others: a picker may test only the flag it needs.
TEST(Cpu, FlagsAreConsistent) {
  const cf::CpuFeatures& f = cf::Cpu();
  if (f.ssse3 || f.sse41 || f.avx2 || f.sha) {
    EXPECT_TRUE(f.sse2);
  }
  EXPECT_EQ(&cf::Cpu(), &f);  // detected once
}

}  // namespace
