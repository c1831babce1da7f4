#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/cpu.h"

namespace {

// The runs below set CFCRYPT_PORTABLE to a value and CF_EXPECT_PORTABLE to
// what that value must mean ("1" forced, "0" not); a build with
// CF_PORTABLE_ONLY is forced whatever the variable says.
TEST(Cpu, PortableSwitchMeansWhatItSays) {
  const char* expect = std::getenv("CF_EXPECT_PORTABLE");
  if (expect == nullptr) GTEST_SKIP() << "run without an expectation for the switch";
#ifdef CF_PORTABLE_ONLY
  const bool forced = true;
#else
  const bool forced = std::string(expect) == "1";
#endif
  EXPECT_EQ(cf::PortableForced(), forced);
  if (forced) {
    const cf::CpuFeatures& f = cf::Cpu();
    EXPECT_FALSE(f.sse2 || f.ssse3 || f.sse41 || f.avx2 || f.bmi2 || f.adx || f.sha);
  }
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
