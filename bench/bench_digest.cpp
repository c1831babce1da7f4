// Digest throughput beside OpenSSL's SHA-1 (EVP), the same compression
// structure with one rotation more, in one run: CF_HB with the core in use,
// each block core this processor runs on its own, and the byte-at-a-time
// digest the library had before the block cores (kept below as it was), at
// several message sizes. A table of ratios to OpenSSL at the same size
// follows Google Benchmark's own output.
//   build/native/bench_digest                     the core the library picks
//   CFCRYPT_PORTABLE=1 build/native/bench_digest  CF_HB on the portable core
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "cfcrypt.h"
#include "digest/digest.h"
#include "digest/sha0_block.h"

namespace {

std::vector<std::uint8_t> Message(std::size_t n) {
  std::vector<std::uint8_t> m(n);
  for (std::size_t i = 0; i < n; ++i) m[i] = static_cast<std::uint8_t>(i * 131u + 7u);
  return m;
}

// ---- The digest as it was before the block cores -----------------------------
// Every byte shifted into the context's block words, every block compressed
// by the rolled 80-round loop over the schedule kept in the context.
namespace before {

std::uint32_t Rotl(std::uint32_t x, int n) {
  return (x << n) | (x >> (32 - n));
}

void Compress(cf::DigestContext* ctx) {
  std::uint32_t* w = ctx->block;
  std::uint32_t a = ctx->state[0], b = ctx->state[1], c = ctx->state[2], d = ctx->state[3],
                e = ctx->state[4];
  for (int t = 0; t < 80; ++t) {
    const int s = t & 15;
    if (t >= 16) w[s] = w[(s + 13) & 15] ^ w[(s + 8) & 15] ^ w[(s + 2) & 15] ^ w[s];
    std::uint32_t f, k;
    if (t < 20) {
      f = (b & c) | (~b & d), k = 0x5A827999u;
    } else if (t < 40) {
      f = b ^ c ^ d, k = 0x6ED9EBA1u;
    } else if (t < 60) {
      f = (b & c) | (b & d) | (c & d), k = 0x8F1BBCDCu;
    } else {
      f = b ^ c ^ d, k = 0xCA62C1D6u;
    }
    const std::uint32_t temp = Rotl(a, 5) + f + e + w[s] + k;
    e = d, d = c, c = Rotl(b, 30), b = a, a = temp;
  }
  ctx->state[0] += a, ctx->state[1] += b, ctx->state[2] += c, ctx->state[3] += d,
      ctx->state[4] += e;
}

void Update(cf::DigestContext* ctx, const std::uint8_t* p, std::int16_t length) {
  ctx->byte_count += static_cast<std::uint32_t>(length);
  unsigned index = ctx->word_index;
  int to_fill = ctx->bytes_to_fill;
  for (const std::uint8_t* end = p + length; p != end; ++p) {
    ctx->block[index] = (ctx->block[index] << 8) | *p;
    if (--to_fill == 0) {
      to_fill = 4;
      if (++index == 16) {
        Compress(ctx);
        index = 0;
      }
    }
  }
  ctx->word_index = static_cast<std::uint16_t>(index);
  ctx->bytes_to_fill = static_cast<std::int16_t>(to_fill);
}

// DigestBuffer's pieces through the old update; the final step is the
// library's (it has not changed).
void Buffer(cf::DigestContext* ctx, const std::uint8_t* data, std::int32_t length) {
  std::memset(ctx, 0, sizeof *ctx);
  cf::DigestInit(ctx);
  while (length != 0) {
    const std::int32_t piece = length < cf::kDigestMaxPiece ? length : cf::kDigestMaxPiece;
    Update(ctx, data, static_cast<std::int16_t>(piece));
    data += piece;
    length -= piece;
  }
  cf::DigestFinal(ctx);
}

}  // namespace before

void SetBytes(benchmark::State& state, std::size_t n) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(n));
}

void CfHb(benchmark::State& state, std::size_t n) {
  const auto msg = Message(n);
  char out[CF_DIGEST_TEXT_SIZE];
  for (auto _ : state) {
    CF_HB(msg.data(), static_cast<unsigned>(msg.size()), out);
    benchmark::DoNotOptimize(out);
  }
  SetBytes(state, n);
}

void Before(benchmark::State& state, std::size_t n) {
  const auto msg = Message(n);
  cf::DigestContext ctx;
  for (auto _ : state) {
    before::Buffer(&ctx, msg.data(), static_cast<std::int32_t>(n));
    benchmark::DoNotOptimize(ctx.digest);
  }
  SetBytes(state, n);
}

// The core alone over whole blocks (n is a multiple of 64).
void Core(benchmark::State& state, cf::Sha0BlockFn core, std::size_t n) {
  const auto msg = Message(n);
  std::uint32_t h[5] = {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u, 0xC3D2E1F0u};
  for (auto _ : state) {
    core(h, msg.data(), n / cf::kSha0BlockBytes);
    benchmark::DoNotOptimize(h);
  }
  SetBytes(state, n);
}

void OpenSslSha1(benchmark::State& state, std::size_t n) {
  const auto msg = Message(n);
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  const EVP_MD* sha1 = EVP_sha1();
  for (auto _ : state) {
    EVP_Digest(msg.data(), msg.size(), md, &len, sha1, nullptr);
    benchmark::DoNotOptimize(md);
  }
  SetBytes(state, n);
}

// Keeps each run's throughput for the ratio table.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // Colours only on a terminal, so that saved output reads cleanly.
  RatioReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_Defaults : OO_None) {}
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      const auto it = r.counters.find("bytes_per_second");
      if (it != r.counters.end()) rates_[r.benchmark_name()] = it->second.value;
    }
  }
  // Rows are "what/size"; each is set beside "OpenSSL_SHA1/size".
  void PrintRatios() const {
    std::printf("\n%-28s %12s %14s\n", "digest/bytes", "MB/s", "x OpenSSL");
    for (const auto& [name, rate] : rates_) {
      const auto slash = name.rfind('/');
      const auto peer = rates_.find("OpenSSL_SHA1" + name.substr(slash));
      const double ratio = peer != rates_.end() && peer->second > 0 ? rate / peer->second : 0;
      std::printf("%-28s %12.0f %14.2f\n", name.c_str(), rate / 1e6, ratio);
    }
  }

 private:
  std::map<std::string, double> rates_;
};

}  // namespace

int main(int argc, char** argv) {
  const std::size_t sizes[] = {64, 4096, std::size_t{1} << 20, std::size_t{64} << 20};
  const std::string active = cf::DigestCoreName();
  for (std::size_t n : sizes) {
    const std::string size = "/" + std::to_string(n);
    benchmark::RegisterBenchmark(("OpenSSL_SHA1" + size).c_str(), OpenSslSha1, n);
    benchmark::RegisterBenchmark(("CF_HB[" + active + "]" + size).c_str(), CfHb, n);
    if (n <= (std::size_t{1} << 20)) {
      benchmark::RegisterBenchmark(("before" + size).c_str(), Before, n);
    }
  }
  const cf::VariantFamily& cores = cf::DigestCores();
  for (std::size_t i = 0; i < cores.count; ++i) {
    if (!cf::VariantAvailable(cores, i)) continue;
    for (std::size_t n : {std::size_t{4096}, std::size_t{1} << 20}) {
      benchmark::RegisterBenchmark(
          ("core:" + std::string(cores.variants[i].name) + "/" + std::to_string(n)).c_str(), Core,
          cf::DigestCoreAt(i), n);
    }
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios();
  benchmark::Shutdown();
  return 0;
}
