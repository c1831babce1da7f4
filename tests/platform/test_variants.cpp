// The variant registry over every family the library has: the shape each
// family keeps, the pick, the override and the guard that undoes it. Also
// run with the portable code forced (CMakeLists.txt).
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <set>
#include <string>

#include "exports/variant_families.h"
#include "platform/cpu.h"
#include "platform/variants.h"
#include "support/variants.h"

namespace {

std::vector<cf::VariantFamily*> Families() {
  std::size_t count = 0;
  cf::VariantFamily* const* families = cf::VariantFamilies(&count);
  return {families, families + count};
}

TEST(Variants, EveryFamilyListsPortableFirstAndPicksTheLastItRuns) {
  const auto families = Families();
  ASSERT_GE(families.size(), 3u);
  std::set<std::string> family_names;
  for (cf::VariantFamily* f : families) {
    SCOPED_TRACE(f->name);
    EXPECT_TRUE(family_names.insert(f->name).second) << "family listed twice";
    ASSERT_GE(f->count, 1u);
    EXPECT_EQ(f->variants[0].needs, cf::kNeedsNothing);
    std::set<std::string> names;
    std::size_t last_runnable = 0;
    for (std::size_t i = 0; i < f->count; ++i) {
      EXPECT_TRUE(names.insert(f->variants[i].name).second) << f->variants[i].name;
      EXPECT_EQ(cf::VariantAvailable(*f, i), cf::CpuHas(f->variants[i].needs));
      if (cf::CpuHas(f->variants[i].needs)) last_runnable = i;
    }
    EXPECT_FALSE(cf::VariantAvailable(*f, f->count));
    const std::size_t want = cf::PortableForced() ? 0 : last_runnable;
    EXPECT_EQ(cf::VariantPicked(*f), want);
    EXPECT_EQ(cf::VariantInUse(*f), want);
    EXPECT_STREQ(cf::VariantInUseName(*f), f->variants[want].name);
  }
}

// Forced, the processor-specific variants are not even offered.
TEST(Variants, ForcedOffersOnlyWhatNeedsNothing) {
  if (!cf::PortableForced()) GTEST_SKIP() << "the portable code is not forced";
  for (cf::VariantFamily* f : Families()) {
    for (std::size_t i = 0; i < f->count; ++i) {
      EXPECT_EQ(cf::VariantAvailable(*f, i), f->variants[i].needs == cf::kNeedsNothing)
          << f->name << ": " << f->variants[i].name;
    }
  }
}

TEST(Variants, UseVariantRefusesWhatTheProcessorLacks) {
  for (cf::VariantFamily* f : Families()) {
    const std::size_t before = cf::VariantInUse(*f);
    EXPECT_FALSE(cf::UseVariant(*f, f->count));
    for (std::size_t i = 0; i < f->count; ++i) {
      if (!cf::VariantAvailable(*f, i)) {
        EXPECT_FALSE(cf::UseVariant(*f, i)) << f->name;
      }
    }
    EXPECT_EQ(cf::VariantInUse(*f), before) << f->name;
  }
}

// A family with two variants this processor runs: the arithmetic has the
// 16-bit and 32-bit sets everywhere the wide kernels are compiled in.
cf::VariantFamily* TwoVariantFamily() {
  for (cf::VariantFamily* f : Families()) {
    if (cftest::AvailableVariants(*f).size() >= 2) return f;
  }
  return nullptr;
}

void FailWithTheOtherVariantInUse() {
  cf::VariantFamily& f = *TwoVariantFamily();
  const std::size_t other = cf::VariantInUse(f) == 0 ? cftest::AvailableVariants(f)[1] : 0;
  cftest::VariantGuard guard(f, other);
  ASSERT_EQ(cf::VariantInUse(f), other);
  FAIL() << "ends the body early";
}

TEST(Variants, GuardRestoresTheChoiceWhenAnAssertionFails) {
  cf::VariantFamily* f = TwoVariantFamily();
  if (f == nullptr) GTEST_SKIP() << "no family with two variants in this build";
  const std::size_t before = cf::VariantInUse(*f);
  EXPECT_FATAL_FAILURE(FailWithTheOtherVariantInUse(), "ends the body early");
  EXPECT_EQ(cf::VariantInUse(*f), before);
  // And ForEachVariant visits each available variant once, with it in use.
  std::vector<std::size_t> seen;
  cftest::ForEachVariant(*f, [&](std::size_t i) {
    EXPECT_EQ(cf::VariantInUse(*f), i);
    seen.push_back(i);
  });
  EXPECT_EQ(seen, cftest::AvailableVariants(*f));
  EXPECT_EQ(cf::VariantInUse(*f), before);
}

}  // namespace
