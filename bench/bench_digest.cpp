// Digest throughput of the library against OpenSSL's SHA-1, the same
// compression structure with one rotation more, at three message sizes.
//   build/native/bench_digest --benchmark_counters_tabular=true
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstdint>
#include <vector>

#include "cfcrypt.h"
#include "digest/digest.h"

namespace {

std::vector<std::uint8_t> Message(std::size_t n) {
  std::vector<std::uint8_t> m(n);
  for (std::size_t i = 0; i < n; ++i) m[i] = static_cast<std::uint8_t>(i * 131u + 7u);
  return m;
}

void BM_DigestBuffer(benchmark::State& state) {
  const auto msg = Message(static_cast<std::size_t>(state.range(0)));
  cf::DigestContext ctx;
  for (auto _ : state) {
    cf::DigestBuffer(&ctx, msg.data(), static_cast<std::int32_t>(msg.size()));
    benchmark::DoNotOptimize(ctx.digest);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

void BM_CF_HB(benchmark::State& state) {
  const auto msg = Message(static_cast<std::size_t>(state.range(0)));
  char out[CF_DIGEST_TEXT_SIZE];
  for (auto _ : state) {
    CF_HB(msg.data(), static_cast<unsigned>(msg.size()), out);
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

void BM_OpenSSL_SHA1(benchmark::State& state) {
  const auto msg = Message(static_cast<std::size_t>(state.range(0)));
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  const EVP_MD* sha1 = EVP_sha1();
  for (auto _ : state) {
    EVP_Digest(msg.data(), msg.size(), md, &len, sha1, nullptr);
    benchmark::DoNotOptimize(md);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

}  // namespace

BENCHMARK(BM_DigestBuffer)->Arg(64)->Arg(4096)->Arg(1 << 20);
BENCHMARK(BM_CF_HB)->Arg(64)->Arg(4096)->Arg(1 << 20);
BENCHMARK(BM_OpenSSL_SHA1)->Arg(64)->Arg(4096)->Arg(1 << 20);

BENCHMARK_MAIN();
