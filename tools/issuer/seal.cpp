#include "seal.h"

#include <cstring>

#include "core.h"
#include "keys/seal.h"
#include "mp/mp.h"
#include "mp/params.h"
#include "mp/schnorr.h"

namespace issuer {
namespace {

constexpr int kLimbs = cf::kSealLimbs;  // 10: 160 bits

using Limb = std::uint16_t;

// c[0..na+nb) := a[0..na) * b[0..nb), schoolbook.
void MulLimbs(const Limb* a, int na, const Limb* b, int nb, Limb* c) {
  for (int i = 0; i < na + nb; ++i) c[i] = 0;
  for (int i = 0; i < na; ++i) {
    std::uint32_t carry = 0;
    for (int j = 0; j < nb; ++j) {
      const std::uint32_t t = static_cast<std::uint32_t>(a[i]) * b[j] + c[i + j] + carry;
      c[i + j] = static_cast<Limb>(t);
      carry = t >> 16;
    }
    c[i + nb] = static_cast<Limb>(carry);
  }
}

// a := a - 1 (a not zero).
void Decrement(Limb* a, int n) {
  for (int i = 0; i < n; ++i) {
    if (a[i]-- != 0) return;
  }
}

// a := a / divisor; returns the remainder.
std::uint32_t DivideSmall(Limb* a, int n, std::uint32_t divisor) {
  std::uint32_t rest = 0;
  for (int i = n; i-- > 0;) {
    const std::uint32_t t = (rest << 16) | a[i];
    a[i] = static_cast<Limb>(t / divisor);
    rest = t % divisor;
  }
  return rest;
}

// Compares a (n limbs) with b (n limbs): -1, 0 or 1.
int Compare(const Limb* a, const Limb* b, int n) {
  for (int i = n; i-- > 0;) {
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
  }
  return 0;
}

// r := 2^k mod M_S, fully reduced, by doubling: r stays below M_S, so 2r has
// at most one bit more than M_S and one subtraction brings it back.
void PowerOfTwoMod(int k, Limb r[kLimbs]) {
  std::memset(r, 0, kLimbs * sizeof(Limb));
  r[0] = 1;
  for (int step = 0; step < k; ++step) {
    std::uint32_t carry = 0;
    for (int i = 0; i < kLimbs; ++i) {
      const std::uint32_t t = (static_cast<std::uint32_t>(r[i]) << 1) | carry;
      r[i] = static_cast<Limb>(t);
      carry = t >> 16;
    }
    if (carry != 0 || Compare(r, cf::kSealModulus, kLimbs) >= 0) {
      cf::MpSubtract(r, cf::kSealModulus, kLimbs);
    }
  }
}

void MontMul(const Limb* a, const Limb* b, Limb* out) {
  cf::MpMontMul(a, b, out, cf::kSealModulus, cf::kSealMont, kLimbs);
}

}  // namespace

void SealModulusOf(const SealSecret& secret, std::uint8_t modulus[20]) {
  Limb p[5];
  Limb q[5];
  cf::MpFromBytes(secret.p, 10, p);
  cf::MpFromBytes(secret.q, 10, q);
  Limb n[kLimbs];
  MulLimbs(p, 5, q, 5, n);
  cf::MpToBytes(n, 20, modulus);
  cf::SecureWipe(p, sizeof p);
  cf::SecureWipe(q, sizeof q);
}

bool MakeSealKey(const SealSecret& secret, SealKey* key, std::string* error) {
  Limb p[5];
  Limb q[5];
  cf::MpFromBytes(secret.p, 10, p);
  cf::MpFromBytes(secret.q, 10, q);
  // Every copy of the factors, and of anything that gives them away (p / 3,
  // q / 3, phi), is wiped before return, on the failure paths as well.
  auto wipe_factors = [&p, &q] {
    cf::SecureWipe(p, sizeof p);
    cf::SecureWipe(q, sizeof q);
  };
  Limb n[kLimbs];
  MulLimbs(p, 5, q, 5, n);
  if (Compare(n, cf::kSealModulus, kLimbs) != 0) {
    wipe_factors();
    *error = "seal_p * seal_q is not the seal modulus of this build";
    return false;
  }
  Limb p3[5];
  Limb q3[5];
  std::memcpy(p3, p, sizeof p);
  std::memcpy(q3, q, sizeof q);
  const bool two_mod_three = DivideSmall(p3, 5, 3) == 2 && DivideSmall(q3, 5, 3) == 2;
  cf::SecureWipe(p3, sizeof p3);
  cf::SecureWipe(q3, sizeof q3);
  if (!two_mod_three) {
    wipe_factors();
    *error = "seal_p and seal_q must both be 2 modulo 3";
    return false;
  }
  // t := 2 * (p-1)(q-1) + 1, 161 bits at most; d := t / 3, exact because
  // phi = 1 mod 3.
  Decrement(p, 5);
  Decrement(q, 5);
  Limb t[kLimbs + 1];
  MulLimbs(p, 5, q, 5, t);
  t[kLimbs] = 0;
  std::uint32_t carry = 1;
  for (int i = 0; i <= kLimbs; ++i) {
    const std::uint32_t v = (static_cast<std::uint32_t>(t[i]) << 1) | carry;
    t[i] = static_cast<Limb>(v);
    carry = v >> 16;
  }
  const bool exact = DivideSmall(t, kLimbs + 1, 3) == 0 && t[kLimbs] == 0;
  if (exact) std::memcpy(key->d, t, sizeof key->d);
  cf::SecureWipe(t, sizeof t);
  wipe_factors();
  if (!exact) {
    *error = "the seal factors give no cube root exponent";
    return false;
  }
  return true;
}

bool SealPreimage(const SealKey& key, const std::uint8_t wanted[20], std::uint8_t sealed[20]) {
  std::uint8_t target[20];
  std::memcpy(target, wanted, sizeof target);
  Limb w[kLimbs];
  cf::MpFromBytes(target, 20, w);
  // Montgomery form of w * 2^320 is w * 2^480: MontMul(w, 2^640) = w * 2^640 / 2^160.
  Limb factor[kLimbs];
  PowerOfTwoMod(640, factor);
  Limb base[kLimbs];
  MontMul(w, factor, base);
  // acc := Montgomery form of 1, then left-to-right square and multiply.
  Limb acc[kLimbs];
  PowerOfTwoMod(16 * kLimbs, acc);
  for (int bit = 16 * kLimbs; bit-- > 0;) {
    MontMul(acc, acc, acc);
    if (((key.d[bit / 16] >> (bit % 16)) & 1) != 0) MontMul(acc, base, acc);
  }
  // Out of Montgomery form, reduced into [0, M_S]; M_S itself only for w = 0
  // mod M_S, which SealCube maps to 0 or M_S alike.
  cf::MpMontReduce(acc, cf::kSealModulus, cf::kSealMont, kLimbs);
  std::uint8_t out[20];
  cf::MpToBytes(acc, 20, out);
  std::uint8_t check[20];
  cf::SealCube(out, check);
  const bool exact = std::memcmp(check, target, sizeof check) == 0;
  std::memcpy(sealed, out, sizeof out);
  return exact;
}

}  // namespace issuer
