// The public parameters file, checked with GMP: every relation the arithmetic
// and the key formats rely on, recomputed from the values in the file (and,
// for the seal and the built-in key, from the development secrets), never
// from the generator's own code.
#include <gmp.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "params/params_file.h"
#include "support/gmp_value.h"

namespace {

using cftest::HexToBytes;
using cftest::Mpz;
using cftest::NameValueFile;

void SetHex(mpz_ptr z, const std::string& hex) {
  ASSERT_EQ(mpz_set_str(z, hex.c_str(), 16), 0) << "not a hex integer: " << hex;
}

void SetLittleEndian(mpz_ptr z, const std::uint8_t* p, std::size_t n) {
  mpz_import(z, n, -1, 1, 0, 0, p);
}

bool IsPrime(mpz_srcptr z) {
  return mpz_probab_prime_p(z, 50) > 0;
}

// Checks that c = -m^-1 mod 2^16, that is m * c = -1 mod 2^16.
void ExpectMontConstant(mpz_srcptr m, const std::string& hex_c, const char* what) {
  Mpz c, prod;
  SetHex(c, hex_c);
  mpz_mul(prod, m, c);
  mpz_add_ui(prod, prod, 1);
  EXPECT_TRUE(mpz_divisible_2exp_p(prod, 16)) << what << " = " << hex_c;
  EXPECT_EQ(hex_c.size(), 4u) << what;
}

bool SameFile(const std::string& a, const std::string& b) {
  std::error_code ec;
  return std::filesystem::equivalent(a, b, ec);
}

// The file under test: the one the build uses, or another set named by
// CF_TEST_PARAMS_FILE (with its secrets in CF_TEST_SECRETS_DIR as
// seal-secret.txt and dev-private.txt), e.g. one just made by paramgen --random.
std::string ParamsPath() {
  const char* other = std::getenv("CF_TEST_PARAMS_FILE");
  return other != nullptr ? other : CF_PARAMS_FILE;
}

class ParamsFile : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    file_ = new NameValueFile(cftest::ReadNameValueFile(ParamsPath()));
    // Secrets belong to one parameters file: the development ones to the
    // committed file only.
    std::string secrets;
    if (const char* dir = std::getenv("CF_TEST_SECRETS_DIR"); dir != nullptr) {
      secrets = dir;
    } else if (SameFile(ParamsPath(), CF_DEFAULT_PARAMS_FILE)) {
      secrets = CF_DEVKEYS_DIR;
    }
    if (!secrets.empty()) {
      seal_ = new NameValueFile(cftest::ReadNameValueFile(secrets + "/seal-secret.txt"));
      dev_ = new NameValueFile(cftest::ReadNameValueFile(secrets + "/dev-private.txt"));
    }
  }
  static void TearDownTestSuite() {
    delete file_;
    delete seal_;
    delete dev_;
    file_ = seal_ = dev_ = nullptr;
  }

  void SetUp() override {
    SetHex(p_, file_->Get("group_p"));
    SetHex(q_, file_->Get("group_q"));
    SetHex(g_, file_->Get("group_g"));
    mpz_set_ui(r_, 0);
    mpz_setbit(r_, 512);
  }

  static const std::string& Get(const char* name) { return file_->Get(name); }

  static NameValueFile* file_;
  static NameValueFile* seal_;
  static NameValueFile* dev_;
  Mpz p_, q_, g_, r_;
};

NameValueFile* ParamsFile::file_ = nullptr;
NameValueFile* ParamsFile::seal_ = nullptr;
NameValueFile* ParamsFile::dev_ = nullptr;

TEST_F(ParamsFile, NamesEveryParameterExactlyOnceAndNothingElse) {
  // Repeats are refused by the reader; here: no name missing, none unknown.
  const auto names = cftest::PublicParameterNames();
  for (const auto& name : names) EXPECT_TRUE(file_->Has(name)) << "missing " << name;
  for (const auto& [name, value] : file_->values) {
    EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << "unknown " << name;
  }
  EXPECT_EQ(Get("scramble_byte").size(), 2u);
  EXPECT_EQ(Get("check_byte").size(), 2u);
  EXPECT_EQ(HexToBytes(Get("nonce_seed")).size(), 20u);
  // A scramble byte of 0 would hand key containers over in the clear.
  EXPECT_NE(HexToBytes(Get("scramble_byte"))[0], 0);
}

TEST_F(ParamsFile, GroupIsASubgroupOfPrimeOrderQ) {
  EXPECT_TRUE(IsPrime(p_));
  EXPECT_EQ(p_.Bits(), 510u);
  EXPECT_TRUE(IsPrime(q_));
  EXPECT_EQ(q_.Bits(), 142u);
  Mpz pm1;
  mpz_sub_ui(pm1, p_, 1);
  EXPECT_TRUE(mpz_divisible_p(pm1, q_)) << "Q does not divide P - 1";
  // g in [2, P) with g^Q = 1: as Q is prime, g has order exactly Q.
  EXPECT_GT(mpz_cmp_ui(g_.v, 1), 0);
  EXPECT_LT(mpz_cmp(g_.v, p_.v), 0);
  Mpz gq;
  mpz_powm(gq, g_, q_, p_);
  EXPECT_EQ(mpz_cmp_ui(gq.v, 1), 0) << "g^Q != 1";
}

TEST_F(ParamsFile, MontgomeryConstantsBelongToTheirModuli) {
  Mpz ms;
  SetHex(ms, Get("seal_modulus"));
  ExpectMontConstant(p_, Get("group_p_mont"), "group_p_mont");
  ExpectMontConstant(q_, Get("group_q_mont"), "group_q_mont");
  ExpectMontConstant(ms, Get("seal_mont"), "seal_mont");
}

TEST_F(ParamsFile, FixedBaseEntryJIisOddPowerOfGInMontgomeryForm) {
  // Entry [j][i] = g^((2i+1) * 2^(24j)) * R mod P, each exponent computed
  // whole rather than by repeated squaring of the previous part's base.
  for (int j = 0; j < 6; ++j) {
    for (int i = 0; i < 8; ++i) {
      const std::string name = cftest::FixedBaseName(j, i);
      Mpz entry, e, want;
      SetHex(entry, Get(name.c_str()));
      mpz_set_ui(e, static_cast<unsigned long>(2 * i + 1));
      mpz_mul_2exp(e, e, static_cast<mp_bitcnt_t>(24 * j));
      mpz_powm(want, g_, e, p_);
      mpz_mul(want, want, r_);
      mpz_mod(want, want, p_);
      EXPECT_LE(entry.Bits(), 512u) << name;
      Mpz diff;
      mpz_sub(diff, entry, want);
      EXPECT_TRUE(mpz_divisible_p(diff, p_)) << name << " is not congruent as it should be";
    }
  }
}

TEST_F(ParamsFile, SealFactorsAreTwoModThreeAndLetTheirHolderUndoSealCube) {
  if (!seal_) GTEST_SKIP() << "not the committed parameters file; no seal secret to check";
  Mpz ms, sp, sq, prod;
  SetHex(ms, Get("seal_modulus"));
  SetHex(sp, seal_->Get("seal_p"));
  SetHex(sq, seal_->Get("seal_q"));
  EXPECT_EQ(ms.Bits(), 160u);
  EXPECT_TRUE(IsPrime(sp));
  EXPECT_TRUE(IsPrime(sq));
  EXPECT_NE(mpz_cmp(sp.v, sq.v), 0);
  EXPECT_EQ(mpz_fdiv_ui(sp, 3), 2u);
  EXPECT_EQ(mpz_fdiv_ui(sq, 3), 2u);
  mpz_mul(prod, sp, sq);
  ASSERT_EQ(mpz_cmp(prod.v, ms.v), 0) << "seal_p * seal_q != seal_modulus";

  // The holder seals Z as X = (Z * 2^320)^d with d = 3^-1 mod lcm(p-1, q-1);
  // SealCube(X) = X^3 * 2^-320 mod M_S must give Z back. Z: the fixed issuer
  // label, and the extremes 0, 1 and M_S - 1.
  Mpz pm1, qm1, lambda, d, three(3), r320, r320_inv;
  mpz_sub_ui(pm1, sp, 1);
  mpz_sub_ui(qm1, sq, 1);
  mpz_lcm(lambda, pm1, qm1);
  ASSERT_NE(mpz_invert(d, three, lambda), 0) << "cubing is not invertible";
  mpz_set_ui(r320, 0);
  mpz_setbit(r320, 320);
  mpz_mod(r320, r320, ms);
  ASSERT_NE(mpz_invert(r320_inv, r320, ms), 0);
  const std::string label = "Quorvalen Lab SK 000";
  std::vector<Mpz> zs(4);
  SetLittleEndian(zs[0], reinterpret_cast<const std::uint8_t*>(label.data()), label.size());
  mpz_set_ui(zs[1], 0);
  mpz_set_ui(zs[2], 1);
  mpz_sub_ui(zs[3], ms, 1);
  for (auto& z : zs) {
    Mpz x, back;
    mpz_mul(x, z, r320);
    mpz_powm(x, x, d, ms);
    mpz_powm_ui(back, x, 3, ms);
    mpz_mul(back, back, r320_inv);
    mpz_mod(back, back, ms);
    EXPECT_EQ(mpz_cmp(back.v, z.v), 0);
  }
}

TEST_F(ParamsFile, BuiltinKeyIsASoundVersion1RecordOfItsHolder) {
  const auto rec = HexToBytes(Get("builtin_key"));
  ASSERT_EQ(rec.size(), 228u);
  auto u16 = [&](std::size_t o) { return static_cast<unsigned>(rec[o] | rec[o + 1] << 8); };
  auto u32 = [&](std::size_t o) {
    return static_cast<std::uint32_t>(u16(o)) | static_cast<std::uint32_t>(u16(o + 2)) << 16;
  };
  std::uint32_t sum = 0;
  for (std::size_t i = 4; i < rec.size(); ++i) sum += rec[i];
  EXPECT_EQ(u32(0), sum) << "checksum";
  EXPECT_EQ(u16(4), 228u) << "length";
  EXPECT_EQ(u32(6), 1u) << "version";
  EXPECT_EQ(u16(10), 24u) << "name length";
  const std::string name(rec.begin() + 12, rec.begin() + 36);
  // 24 printable characters: the development name, or the one a production
  // set was made for, which its private key file names too.
  EXPECT_EQ(std::count_if(name.begin(), name.end(), [](char c) { return c >= 0x20 && c < 0x7F; }),
            24);
  if (SameFile(ParamsPath(), CF_DEFAULT_PARAMS_FILE)) {
    EXPECT_EQ(name, "cfcrypt development 2026");
  }
  if (dev_) {
    EXPECT_EQ(name, dev_->Get("holder_name"));
  }
}

TEST_F(ParamsFile, BuiltinKeyNumbersArePublicHalfOfTheDevelopmentPrivateValue) {
  if (!dev_) GTEST_SKIP() << "not the committed parameters file; no development key to check";
  const auto rec = HexToBytes(Get("builtin_key"));
  ASSERT_EQ(rec.size(), 228u);
  const auto xb = HexToBytes(dev_->Get("private_value"));
  ASSERT_EQ(xb.size(), 18u);

  // x' = x * 2^-144 mod Q; y = g^-x' mod P; Y_k = y^(2^(24k)) * R mod P.
  Mpz x, xprime, radix, y, e;
  SetLittleEndian(x, xb.data(), xb.size());
  mpz_setbit(radix, 144);
  ASSERT_NE(mpz_invert(radix, radix, q_), 0);
  mpz_mul(xprime, x, radix);
  mpz_mod(xprime, xprime, q_);
  EXPECT_NE(mpz_sgn(xprime.v), 0) << "the development key's exponent is 0";
  mpz_powm(y, g_, xprime, p_);
  ASSERT_NE(mpz_invert(y, y, p_), 0);
  for (int k = 0; k < 3; ++k) {
    Mpz want, got;
    mpz_set_ui(e, 0);
    mpz_setbit(e, static_cast<mp_bitcnt_t>(24 * k));
    mpz_powm(want, y, e, p_);
    mpz_mul(want, want, r_);
    mpz_mod(want, want, p_);
    SetLittleEndian(got, rec.data() + 36 + 64 * k, 64);
    EXPECT_EQ(mpz_cmp(got.v, want.v), 0) << "Y" << k;
  }

  // And the key works the way verification uses it: a Schnorr response
  // s = k + e*x' mod Q recommits to g^k as g^s * Y0^e0 * Y1^e1 * Y2^e2 (out of
  // Montgomery form), e_j the 24-bit parts of a 72-bit challenge.
  Mpz nonce, s, ch, v, r_inv, commit;
  SetHex(nonce, "1F2E3D4C5B6A79880796A5B4C3D2E1F00F1E");
  SetHex(ch, "A5C3E1F00D1E2F3C4B");
  mpz_mul(s, ch, xprime);
  mpz_add(s, s, nonce);
  mpz_mod(s, s, q_);
  mpz_powm(v, g_, s, p_);
  ASSERT_NE(mpz_invert(r_inv, r_, p_), 0);
  for (int k = 0; k < 3; ++k) {
    Mpz yk, ek, term;
    SetLittleEndian(yk, rec.data() + 36 + 64 * k, 64);
    mpz_mul(yk, yk, r_inv);
    mpz_fdiv_q_2exp(ek, ch, static_cast<mp_bitcnt_t>(24 * k));
    mpz_fdiv_r_2exp(ek, ek, 24);
    mpz_powm(term, yk, ek, p_);
    mpz_mul(v, v, term);
    mpz_mod(v, v, p_);
  }
  mpz_powm(commit, g_, nonce, p_);
  EXPECT_EQ(mpz_cmp(v.v, commit.v), 0) << "recommitment differs from commitment";
}

}  // namespace
