// The seal inverse against GMP: the exponent d and the preimages it gives.
#include <gmp.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <random>
#include <string>

#include "keys/seal.h"
#include "mp/mp.h"
#include "mp/params.h"
#include "mp/schnorr.h"
#include "seal.h"
#include "secret_file.h"
#include "support/gmp_value.h"

namespace {

using cftest::Mpz;

void FromLe(mpz_t z, const void* bytes, std::size_t n) {
  mpz_import(z, n, -1, 1, 0, 0, bytes);
}

class SealGmp : public ::testing::Test {
 protected:
  void SetUp() override {
    std::map<std::string, std::string> e;
    std::string why;
    ASSERT_TRUE(issuer::ReadKeyValueFile(CF_DEVKEYS_DIR "/seal-secret.txt", &e, &why)) << why;
    ASSERT_TRUE(issuer::ParseSealSecret(e, &secret_, &why)) << why;
    ASSERT_TRUE(issuer::MakeSealKey(secret_, &key_, &why)) << why;
    // The hex text of the file, read by GMP itself.
    ASSERT_EQ(mpz_set_str(p_.v, e["seal_p"].c_str(), 16), 0);
    ASSERT_EQ(mpz_set_str(q_.v, e["seal_q"].c_str(), 16), 0);
    std::uint8_t m[20];
    cf::MpToBytes(cf::kSealModulus, 20, m);
    FromLe(m_.v, m, 20);
  }
  issuer::SealSecret secret_;
  issuer::SealKey key_;
  Mpz p_, q_, m_;
};

TEST_F(SealGmp, ExponentInvertsTheCube) {
  Mpz n, phi, t, d, three, g;
  mpz_mul(n.v, p_.v, q_.v);
  EXPECT_EQ(mpz_cmp(n.v, m_.v), 0);
  mpz_sub_ui(t.v, p_.v, 1);
  mpz_sub_ui(phi.v, q_.v, 1);
  mpz_mul(phi.v, phi.v, t.v);
  FromLe(d.v, key_.d, sizeof key_.d);  // limbs are little-endian 16-bit words
  mpz_set_ui(three.v, 3);
  mpz_mul(t.v, d.v, three.v);
  mpz_mod(t.v, t.v, phi.v);
  EXPECT_EQ(mpz_cmp_ui(t.v, 1), 0) << "3d = 1 mod phi";
  EXPECT_LT(mpz_cmp(d.v, phi.v), 0);
}

TEST_F(SealGmp, PreimageIsThePowerOfTheShiftedTarget) {
  std::mt19937 rng(3);
  Mpz w, s, want, cube, r;
  mpz_set_ui(r.v, 1);
  mpz_mul_2exp(r.v, r.v, 320);
  Mpz d;
  FromLe(d.v, key_.d, sizeof key_.d);
  int exact = 0;
  for (int i = 0; i < 300; ++i) {
    std::uint8_t wb[20];
    for (std::uint8_t& b : wb) b = static_cast<std::uint8_t>(rng());
    std::uint8_t sb[20] = {};
    if (issuer::SealPreimage(key_, wb, sb)) ++exact;
    FromLe(w.v, wb, 20);
    FromLe(s.v, sb, 20);
    // s = (w * 2^320)^d mod M_S, below M_S
    mpz_mul(want.v, w.v, r.v);
    mpz_mod(want.v, want.v, m_.v);
    mpz_powm(want.v, want.v, d.v, m_.v);
    ASSERT_EQ(mpz_cmp(s.v, want.v), 0) << i;
    // and SealCube of it is congruent to w, whether or not the bytes match
    std::uint8_t cb[20];
    cf::SealCube(sb, cb);
    FromLe(cube.v, cb, 20);
    mpz_sub(cube.v, cube.v, w.v);
    ASSERT_TRUE(mpz_divisible_p(cube.v, m_.v)) << i;
  }
  // Uniform targets above M_S (a sixth of them) can miss; most must not.
  EXPECT_GT(exact, 200);
}

}  // namespace
