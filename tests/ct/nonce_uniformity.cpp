// How evenly the nonces of CF_PTOP cover [0, Q): signs one text many times
// with a key container, recovers k = s - e*x' mod Q from each signature with
// the private value, counts the nonces in 16 equal bins of [0, Q) and prints
// the chi-square statistic (15 degrees of freedom: a uniform nonce stays
// below 38 all but about one time in a thousand).
//
//   nonce_uniformity CONTAINER PRIVATE_HEX [SIGNATURES]
//
// CONTAINER is a scrambled 313-byte key container (devkeys/dev.key),
// PRIVATE_HEX its 18-byte private value in memory order
// (devkeys/dev-private.txt). Run by hand; it is not part of the suite.
#include <gmpxx.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "cfcrypt.h"
#include "mp/params.h"
#include "sign/record.h"

namespace {

mpz_class FromLittleEndian(const std::uint8_t* bytes, std::size_t count) {
  mpz_class z;
  mpz_import(z.get_mpz_t(), count, -1, 1, 0, 0, bytes);
  return z;
}

bool ParseHex(const std::string& hex, std::vector<std::uint8_t>* out) {
  if (hex.size() % 2 != 0) return false;
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    char* end = nullptr;
    const std::string pair = hex.substr(i, 2);
    const long v = std::strtol(pair.c_str(), &end, 16);
    if (end != pair.c_str() + 2) return false;
    out->push_back(static_cast<std::uint8_t>(v));
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || argc > 4) {
    std::fprintf(stderr, "usage: %s CONTAINER PRIVATE_HEX [SIGNATURES]\n", argv[0]);
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  const std::vector<std::uint8_t> container((std::istreambuf_iterator<char>(in)),
                                            std::istreambuf_iterator<char>());
  std::vector<std::uint8_t> x;
  if (container.size() != 313 || !ParseHex(argv[2], &x) || x.size() != 18) {
    std::fprintf(stderr, "need a 313-byte container and an 18-byte private value\n");
    return 2;
  }
  const long count = argc == 4 ? std::strtol(argv[3], nullptr, 10) : 100000;
  if (count < 16) return 2;

  std::uint8_t q_bytes[18];
  for (int i = 0; i < 9; ++i) {
    q_bytes[2 * i] = static_cast<std::uint8_t>(cf::kGroupQ[i]);
    q_bytes[2 * i + 1] = static_cast<std::uint8_t>(cf::kGroupQ[i] >> 8);
  }
  const mpz_class q = FromLittleEndian(q_bytes, 18);
  // x' = x * 2^-144 mod Q.
  mpz_class r_inv, two144 = mpz_class(1) << 144;
  mpz_invert(r_inv.get_mpz_t(), two144.get_mpz_t(), q.get_mpz_t());
  const mpz_class xp = FromLittleEndian(x.data(), 18) * r_inv % q;

  long bins[16] = {};
  long zero = 0;
  for (long n = 0; n < count; ++n) {
    char text[CF_SIGNATURE_TEXT_SIZE + 1] = {};
    char* out = text;
    if (CF_PTOP(container.data(), "nonce uniformity", &out) != 1) {
      std::fprintf(stderr, "CF_PTOP failed at signature %ld\n", n);
      return 1;
    }
    std::uint8_t record[64] = {};
    std::memcpy(record, cf::kOpeningMarker, 4);
    std::memcpy(record + 4, text, 60);
    std::uint8_t s[18], e[9];
    if (cf::ReadSignatureValue(record, s, e) != 27) return 1;
    mpz_class k = (FromLittleEndian(s, 18) - FromLittleEndian(e, 9) * xp) % q;
    if (k < 0) k += q;
    if (k == 0) ++zero;
    const mpz_class bin = k * 16 / q;
    ++bins[bin.get_ui()];
  }
  const double expected = static_cast<double>(count) / 16.0;
  double chi2 = 0;
  for (long b : bins) chi2 += (static_cast<double>(b) - expected) * (b - expected) / expected;
  std::printf("signatures %ld, zero nonces %ld\nbins", count, zero);
  for (long b : bins) std::printf(" %ld", b);
  std::printf("\nchi-square (15 degrees of freedom) %.2f\n", chi2);
  return 0;
}
