// Running a test body under every variant of a family (platform/variants.h).
//
// ForEachVariant runs the body once per variant the processor runs, the
// variant in use for the body's length only: a guard puts the previous
// choice back when the body returns, also when a failed ASSERT ends it
// early, so no later test inherits another variant.
//
// When the environment variable CFCRYPT_VARIANT_LOG names a folder, every
// run appends "family: variant" to a file of that folder named after the
// process (programs that run at the same time never share a file); the
// variant check of scripts/test reads them back to see that every variant
// the processor has was exercised.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#ifdef _WIN32
#include <process.h>
#else
#include <unistd.h>
#endif

#include "platform/variants.h"

namespace cftest {

// Makes variant index of family the one in use while the guard lives.
class VariantGuard {
 public:
  VariantGuard(cf::VariantFamily& family, std::size_t index)
      : family_(family),
        previous_(cf::VariantInUse(family)),
        chosen_(cf::UseVariant(family, index)) {}
  ~VariantGuard() { cf::UseVariant(family_, previous_); }
  VariantGuard(const VariantGuard&) = delete;
  VariantGuard& operator=(const VariantGuard&) = delete;

  // False when the processor does not run that variant (nothing changed).
  bool chosen() const { return chosen_; }

 private:
  cf::VariantFamily& family_;
  std::size_t previous_;
  bool chosen_;
};

inline void RecordVariantRun(const cf::VariantFamily& family, std::size_t index) {
  const char* folder = std::getenv("CFCRYPT_VARIANT_LOG");
  if (folder == nullptr || folder[0] == '\0') return;
#ifdef _WIN32
  const std::string path = std::string(folder) + "\\" + std::to_string(_getpid()) + ".txt";
#else
  const std::string path = std::string(folder) + "/" + std::to_string(getpid()) + ".txt";
#endif
  if (std::FILE* f = std::fopen(path.c_str(), "ab")) {
    std::fprintf(f, "%s: %s\n", family.name, family.variants[index].name);
    std::fclose(f);
  }
}

// body(index) under each available variant of family, the variant's name in
// the failure trace.
template <class Body>
void ForEachVariant(cf::VariantFamily& family, Body&& body) {
  for (std::size_t i = 0; i < family.count; ++i) {
    if (!cf::VariantAvailable(family, i)) continue;
    SCOPED_TRACE(std::string(family.name) + ": " + family.variants[i].name);
    VariantGuard guard(family, i);
    ASSERT_TRUE(guard.chosen());
    body(i);
    RecordVariantRun(family, i);
  }
}

// The indices of the variants the processor runs, for a parameterised suite
// (INSTANTIATE_TEST_SUITE_P(..., ValuesIn(AvailableVariants(family)))).
inline std::vector<std::size_t> AvailableVariants(const cf::VariantFamily& family) {
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < family.count; ++i) {
    if (cf::VariantAvailable(family, i)) out.push_back(i);
  }
  return out;
}

// The fixture of such a suite: every test runs with variant GetParam() of
// Family() in use, put back by TearDown however the test ended.
template <cf::VariantFamily& (*Family)()>
class VariantTest : public ::testing::TestWithParam<std::size_t> {
 public:
  // The test name's suffix: the variant's name, letters and digits only.
  static std::string Name(const ::testing::TestParamInfo<std::size_t>& info) {
    std::string name;
    for (const char* c = Family().variants[info.param].name; *c != '\0'; ++c) {
      const bool alnum =
          (*c >= '0' && *c <= '9') || (*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z');
      name += alnum ? *c : '_';
    }
    return name;
  }

 protected:
  void SetUp() override {
    guard_.emplace(Family(), GetParam());
    ASSERT_TRUE(guard_->chosen());
  }
  void TearDown() override {
    RecordVariantRun(Family(), GetParam());
    guard_.reset();
  }

 private:
  std::optional<VariantGuard> guard_;
};

}  // namespace cftest
