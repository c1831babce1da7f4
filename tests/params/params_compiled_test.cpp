// The constants compiled into the library equal the values of the public
// parameters file they were generated from, as read by the tests' own reader:
// this catches a generator that drops, reorders or truncates limbs or bytes.
// Runs natively and under Wine.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "keys/key_format.h"
#include "mp/mp.h"
#include "mp/params.h"
#include "params/params_file.h"
#include "support/hex.h"

namespace {

using cftest::HexIntToLimbs;
using cftest::HexToBytes;

const cftest::NameValueFile& File() {
  static const cftest::NameValueFile file = cftest::ReadNameValueFile(CF_PARAMS_FILE);
  return file;
}

// Most significant limb first, four digits each.
std::string LimbsHex(const std::uint16_t* limbs, std::size_t n) {
  std::string s;
  char buf[8];
  for (std::size_t i = n; i-- > 0;) {
    std::snprintf(buf, sizeof buf, "%04X", static_cast<unsigned>(limbs[i]));
    s += buf;
  }
  return s;
}

struct LimbCase {
  std::string name;
  const std::uint16_t* limbs;
  std::size_t count;
};

TEST(CompiledParams, NumbersEqualTheFileLimbForLimb) {
  std::vector<LimbCase> cases = {
      {"group_p", cf::kGroupP, cf::kGroupLimbs},
      {"group_q", cf::kGroupQ, cf::kOrderLimbs},
      {"seal_modulus", cf::kSealModulus, cf::kSealLimbs},
      {"group_p_mont", &cf::kGroupPMont, 1},
      {"group_q_mont", &cf::kGroupQMont, 1},
      {"seal_mont", &cf::kSealMont, 1},
  };
  for (int j = 0; j < 6; ++j) {
    for (int i = 0; i < 8; ++i) {
      cases.push_back({cftest::FixedBaseName(j, i), cf::kFixedBase[j][i], cf::kGroupLimbs});
    }
  }
  for (const auto& c : cases) {
    const auto want = HexIntToLimbs(File().Get(c.name), c.count);
    // Compared as most-significant-first hex, so a failure reads like the file.
    EXPECT_EQ(LimbsHex(c.limbs, c.count), LimbsHex(want.data(), want.size())) << c.name;
  }
}

// The generator's constants and the library's own computation of them agree.
TEST(CompiledParams, MontgomeryConstantsAreTheLibrarysOwn) {
  EXPECT_EQ(cf::MpMontConstant(cf::kGroupP[0]), cf::kGroupPMont);
  EXPECT_EQ(cf::MpMontConstant(cf::kGroupQ[0]), cf::kGroupQMont);
  EXPECT_EQ(cf::MpMontConstant(cf::kSealModulus[0]), cf::kSealMont);
}

TEST(CompiledParams, FixedBytesEqualTheFile) {
  EXPECT_EQ(HexToBytes(File().Get("scramble_byte")), std::vector<std::uint8_t>{cf::kScrambleByte});
  EXPECT_EQ(HexToBytes(File().Get("check_byte")), std::vector<std::uint8_t>{cf::kCheckByte});
  EXPECT_EQ(cftest::ToHex(cf::kNonceSeed, sizeof cf::kNonceSeed),
            cftest::ToHex(HexToBytes(File().Get("nonce_seed"))));
}

TEST(CompiledParams, BuiltinKeyEqualsTheFileOrIsAbsentWithIt) {
  if (!File().Has("builtin_key")) {
    EXPECT_EQ(cf::kBuiltinKeySize, 0u);
    return;
  }
  const auto want = HexToBytes(File().Get("builtin_key"));
  ASSERT_EQ(cf::kBuiltinKeySize, want.size());
  EXPECT_EQ(cftest::ToHex(cf::kBuiltinKey, cf::kBuiltinKeySize), cftest::ToHex(want));
}

}  // namespace
