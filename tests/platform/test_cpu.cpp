#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>

#include "exports/variant_families.h"
#include "platform/cpu.h"
#include "platform/variants.h"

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
    EXPECT_FALSE(f.sse2 || f.ssse3 || f.sse41 || f.avx2 || f.bmi2 || f.adx || f.sha ||
                 f.avx512ifma);
  }
}

// Run with CFCRYPT_NO_AVX512 set (CF_EXPECT_NO_AVX512=1): AVX-512 reads as
// absent, no family offers a variant that needs it, and none picks one.
TEST(Cpu, Avx512SwitchHidesItFromEveryFamily) {
  if (std::getenv("CF_EXPECT_NO_AVX512") == nullptr) GTEST_SKIP() << "run without the switch";
  EXPECT_FALSE(cf::Cpu().avx512ifma);
  EXPECT_FALSE(cf::CpuHas(cf::kNeedsAvx512Ifma));
  std::size_t count = 0;
  cf::VariantFamily* const* families = cf::VariantFamilies(&count);
  for (std::size_t f = 0; f < count; ++f) {
    for (std::size_t i = 0; i < families[f]->count; ++i) {
      if ((families[f]->variants[i].needs & cf::kNeedsAvx512Ifma) != 0) {
        EXPECT_FALSE(cf::VariantAvailable(*families[f], i)) << families[f]->variants[i].name;
      }
    }
    const std::size_t picked = cf::VariantInUse(*families[f]);
    EXPECT_EQ(families[f]->variants[picked].needs & cf::kNeedsAvx512Ifma, 0u)
        << families[f]->variants[picked].name;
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

// The switch and the flags come from one read: a change of the variable
// after the first look at either can move neither (a process is forced or
// not as a whole).
TEST(Cpu, SwitchIsReadOnceWithTheFlags) {
  const cf::CpuFeatures before = cf::Cpu();
  const char* v = std::getenv("CFCRYPT_PORTABLE");
  const bool set_forced = v != nullptr && v[0] != '\0' && std::string(v) != "0";
#ifdef _WIN32
  _putenv(set_forced ? "CFCRYPT_PORTABLE=0" : "CFCRYPT_PORTABLE=1");
#else
  setenv("CFCRYPT_PORTABLE", set_forced ? "0" : "1", 1);
#endif
  const bool forced = cf::PortableForced();
#ifndef CF_PORTABLE_ONLY
  EXPECT_EQ(forced, set_forced);
#endif
  EXPECT_EQ(std::memcmp(&cf::Cpu(), &before, sizeof before), 0);
  if (forced) {
    EXPECT_FALSE(before.sse2 || before.ssse3 || before.sse41 || before.avx2 || before.bmi2 ||
                 before.adx || before.sha);
  }
}

// CpuHas is the conjunction of the flags it names.
TEST(Cpu, HasNeedsEveryNamedFlag) {
  const cf::CpuFeatures& f = cf::Cpu();
  EXPECT_TRUE(cf::CpuHas(cf::kNeedsNothing));
  EXPECT_EQ(cf::CpuHas(cf::kNeedsSse2), f.sse2);
  EXPECT_EQ(cf::CpuHas(cf::kNeedsSha), f.sha);
  EXPECT_EQ(cf::CpuHas(cf::kNeedsBmi2 | cf::kNeedsAdx), f.bmi2 && f.adx);
  EXPECT_EQ(cf::CpuHas(cf::kNeedsSha | cf::kNeedsSsse3 | cf::kNeedsSse41),
            f.sha && f.ssse3 && f.sse41);
  EXPECT_FALSE(cf::CpuHas(1u << cf::kCpuNeedCount));
  EXPECT_STREQ(cf::CpuNeedName(6), "sha_ni");
}

}  // namespace
