// Public-key work: one commitment, one recommitment and one verification in
// memory, with OpenSSL's Montgomery exponentiation of the same sizes (a
// 144-bit exponent modulo the 510-bit group prime) beside them. The product
// per kernel and CF_PTOP are in bench_sign_peers.
//   build/native/bench_schnorr
#include <benchmark/benchmark.h>
#include <openssl/bn.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "cfcrypt.h"
#include "mp/mp.h"
#include "mp/params.h"
#include "mp/schnorr.h"
#include "sign/verify.h"

namespace {

void Fill(std::uint8_t* p, std::size_t n, unsigned seed) {
  for (std::size_t i = 0; i < n; ++i) p[i] = static_cast<std::uint8_t>((i + 1) * 167u + seed * 31u);
}

void BM_SchnorrCommit(benchmark::State& state) {
  std::uint8_t k[18], r[64];
  Fill(k, sizeof k, 1);
  for (auto _ : state) {
    cf::SchnorrCommit(k, r);
    benchmark::DoNotOptimize(r);
  }
}

void BM_SchnorrRecommit(benchmark::State& state) {
  std::uint8_t s[18], e[9], x[18], y0[64], y1[64], y2[64], v[64];
  Fill(s, sizeof s, 2);
  Fill(e, sizeof e, 3);
  Fill(x, sizeof x, 4);
  cf::SchnorrPublicNumbers(x, y0, y1, y2);
  for (auto _ : state) {
    cf::SchnorrRecommit(s, e, y0, y1, y2, v);
    benchmark::DoNotOptimize(v);
  }
}

std::vector<char> DevContainer() {
  std::ifstream f(CF_DEV_KEY_PATH, std::ios::binary);
  return std::vector<char>(std::istreambuf_iterator<char>(f), {});
}

void BM_VerifySignedData(benchmark::State& state) {
  const auto container = DevContainer();
  char sig[CF_SIGNATURE_TEXT_SIZE];
  char* out = sig;
  if (container.size() != CF_KEY_CONTAINER_SIZE ||
      CF_PTOP(container.data(), "A text to sign", &out) != 1) {
    state.SkipWithError("cannot sign with devkeys/dev.key");
    return;
  }
  std::string data = "A text to sign";
  data += "\r\n; ";
  data += sig;
  for (auto _ : state) {
    const cf::Status st = cf::VerifySignedData(reinterpret_cast<const std::uint8_t*>(data.data()),
                                               static_cast<std::int32_t>(data.size()), nullptr,
                                               true, nullptr, 0, cf::kVerifyAnyKey);
    benchmark::DoNotOptimize(st);
  }
}

// OpenSSL's constant-time Montgomery exponentiation with a 144-bit exponent
// modulo the same 510-bit prime: the work of one commitment done without the
// fixed-base table.
void BM_OpenSSL_ModExp144(benchmark::State& state) {
  std::uint8_t be_p[64], be_g[64], be_k[18];
  std::uint8_t le_p[64];
  cf::MpToBytes(cf::kGroupP, 64, le_p);
  for (int i = 0; i < 64; ++i) be_p[i] = le_p[63 - i];
  Fill(be_g, sizeof be_g, 5);
  be_g[0] = 0x01;
  Fill(be_k, sizeof be_k, 6);
  BIGNUM* p = BN_bin2bn(be_p, 64, nullptr);
  BIGNUM* g = BN_bin2bn(be_g, 64, nullptr);
  BIGNUM* k = BN_bin2bn(be_k, 18, nullptr);
  BIGNUM* r = BN_new();
  BN_CTX* ctx = BN_CTX_new();
  BN_MONT_CTX* mont = BN_MONT_CTX_new();
  BN_MONT_CTX_set(mont, p, ctx);
  for (auto _ : state) {
    BN_mod_exp_mont(r, g, k, p, ctx, mont);
    benchmark::DoNotOptimize(r);
  }
  BN_MONT_CTX_free(mont);
  BN_CTX_free(ctx);
  BN_free(r);
  BN_free(k);
  BN_free(g);
  BN_free(p);
}

}  // namespace

BENCHMARK(BM_SchnorrCommit);
BENCHMARK(BM_SchnorrRecommit);
BENCHMARK(BM_OpenSSL_ModExp144);
BENCHMARK(BM_VerifySignedData);

BENCHMARK_MAIN();
