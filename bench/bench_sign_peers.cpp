// CF_PTOP and CF_CFS beside libsodium's and OpenSSL's Ed25519 and
// libsecp256k1's Schnorr signatures in one run (bench/peers.h), with each
// Montgomery kernel set in turn, and the ratios of their rates at the end:
//   build/native/bench_sign_peers [--benchmark_min_time=...]
// The signed file for CF_CFS carries 1 KiB of content and one signature of the
// development key; the peers verify a 1 KiB message held in memory.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "cfcrypt.h"
#include "mp/mont_kernel.h"
#include "mp/mp.h"
#include "mp/params.h"
#include "peers.h"

namespace {

using peers::kText;
// Counts the zero byte that ends the text, so 1023 bytes are signed and written.
constexpr std::size_t kFileContent = 1024;

std::vector<char> DevContainer() {
  std::ifstream f(CF_DEV_KEY_PATH, std::ios::binary);
  return std::vector<char>(std::istreambuf_iterator<char>(f), {});
}

// Set by MakeSignedFile before the benchmarks run, read by BM_CF_CFS_1KiB, and used once more at
// the end of main to delete the file.
std::string g_signed_file;  // path of the 1 KiB signed file

// Signs the text with the container's key, then writes text, separator and signature as one file.
// The closing CF_CFS call has to accept the file as it reached the disk, so a true result means
// the timed loop starts from a file that verifies.
bool MakeSignedFile(const std::vector<char>& container) {
  std::string content(kFileContent, '\0');
  // 7 and 26 share no factor, so all 26 letters appear before the pattern repeats: a, h, o, v,
  // then i = 4 gives 28 % 26 = 2, a c. No zero byte falls inside the text to cut the signing
  // short.
  for (std::size_t i = 0; i < content.size(); ++i)
    content[i] = static_cast<char>('a' + (i * 7) % 26);
  content[kFileContent - 1] = '\0';  // CF_PTOP signs up to the first zero byte
  // Drops the zero from the string's length so that fwrite writes only the signed bytes; c_str()
  // still ends the text for CF_PTOP.
  content.resize(kFileContent - 1);
  char sig[CF_SIGNATURE_TEXT_SIZE];
  char* out = sig;
  if (CF_PTOP(container.data(), content.c_str(), &out) != 1) return false;
  const char* dir = std::getenv("TMPDIR");
  g_signed_file = std::string(dir != nullptr ? dir : "/tmp") + "/cfcrypt-bench-signed.txt";
  std::FILE* f = std::fopen(g_signed_file.c_str(), "wb");
  if (f == nullptr) return false;
  std::fwrite(content.data(), 1, content.size(), f);
  // These four bytes are not in the text given to CF_PTOP; they put the signature on a line of its
  // own after the content.
  std::fwrite("\r\n; ", 1, 4, f);
  std::fwrite(sig, 1, std::strlen(sig), f);
  std::fclose(f);
  return CF_CFS(g_signed_file.c_str()) == 1;
}

// The argument set is an index into the kernel family. The choice outlives the call that makes it,
// so it is undone after the loop, before the next benchmark runs.
void BM_MontMul512(benchmark::State& state, std::size_t set) {
  cf::UseVariant(cf::MpKernelFamily(), set);
  std::uint16_t a[32], b[32];
  std::memcpy(a, cf::kFixedBase[0][1], sizeof a);
  std::memcpy(b, cf::kFixedBase[1][2], sizeof b);
  for (auto _ : state) {
    // The product goes back into a, so each multiplication waits for the one before it and the
    // time is that of a dependent chain.
    cf::MpMontMul(a, b, a, cf::kGroupP, cf::kGroupPMont, cf::kGroupLimbs);
    benchmark::DoNotOptimize(a);
  }
  cf::RestoreVariant(cf::MpKernelFamily());
}

void BM_CF_PTOP(benchmark::State& state, std::size_t set) {
  const auto container = DevContainer();
  if (container.size() != CF_KEY_CONTAINER_SIZE) {
    state.SkipWithError("devkeys/dev.key is missing");
    return;
  }
  // Selected only after the key has been checked, so the early return above leaves no kernel to
  // restore.
  cf::UseVariant(cf::MpKernelFamily(), set);
  char sig[CF_SIGNATURE_TEXT_SIZE];
  char* out = sig;
  for (auto _ : state) {
    benchmark::DoNotOptimize(CF_PTOP(container.data(), kText, &out));
    benchmark::DoNotOptimize(sig);
  }
  cf::RestoreVariant(cf::MpKernelFamily());
}

// Times the whole call by path, file access included, whereas the peers' messages are already in
// memory.
void BM_CF_CFS_1KiB(benchmark::State& state, std::size_t set) {
  cf::UseVariant(cf::MpKernelFamily(), set);
  for (auto _ : state) {
    if (CF_CFS(g_signed_file.c_str()) != 1) {
      state.SkipWithError("the signed file does not verify");
      // SkipWithError does not leave the loop by itself; break does, and the kernel is still
      // restored below.
      break;
    }
  }
  cf::RestoreVariant(cf::MpKernelFamily());
}

// The peer is built before the loop, so its setup stays out of the measured time.
template <class Peer>
void BM_PeerSign(benchmark::State& state) {
  Peer peer;
  for (auto _ : state) benchmark::DoNotOptimize(peer.Sign());
}

template <class Peer>
void BM_PeerVerify(benchmark::State& state) {
  Peer peer;
  for (auto _ : state) benchmark::DoNotOptimize(peer.Verify());
}

// Keeps each run's time per iteration, for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      // Aggregate rows such as means and medians are passed over. Repetitions under one name
      // overwrite each other, so the last one stays.
      if (run.run_type == Run::RT_Iteration && !run.error_occurred && run.iterations > 0)
        ns_[run.benchmark_name()] = run.GetAdjustedRealTime();
    }
  }
  // Gives 0 for a benchmark that did not run, for instance one left out by a filter; main tests
  // for this before dividing.
  double Ns(const std::string& name) const {
    const auto it = ns_.find(name);
    return it == ns_.end() ? 0.0 : it->second;
  }

 private:
  std::map<std::string, double> ns_;
};

}  // namespace

int main(int argc, char** argv) {
  if (sodium_init() < 0) return 1;
  const auto container = DevContainer();
  if (container.size() != CF_KEY_CONTAINER_SIZE || !MakeSignedFile(container)) {
    std::fprintf(stderr, "cannot make a signed file with devkeys/dev.key\n");
    return 1;
  }
  const cf::VariantFamily& family = cf::MpKernelFamily();
  std::vector<std::string> names;
  for (std::size_t set = 0; set < family.count; ++set) {
    if (!cf::VariantAvailable(family, set)) continue;
    // The same name builds the registered benchmark names and, after the run, the keys looked up
    // for the table.
    names.emplace_back(family.variants[set].name);
    const std::string k = "/" + names.back();
    benchmark::RegisterBenchmark(("MontMul512" + k).c_str(), BM_MontMul512, set);
    benchmark::RegisterBenchmark(("CF_PTOP" + k).c_str(), BM_CF_PTOP, set);
    benchmark::RegisterBenchmark(("CF_CFS_1KiB" + k).c_str(), BM_CF_CFS_1KiB, set);
  }
  benchmark::RegisterBenchmark("Sodium_Sign", BM_PeerSign<peers::Sodium>);
  benchmark::RegisterBenchmark("Sodium_Verify_1KiB", BM_PeerVerify<peers::Sodium>);
  benchmark::RegisterBenchmark("OpenSSL_Ed25519_Sign", BM_PeerSign<peers::OpenSsl>);
  benchmark::RegisterBenchmark("OpenSSL_Ed25519_Verify_1KiB", BM_PeerVerify<peers::OpenSsl>);
  benchmark::RegisterBenchmark("secp256k1_Schnorr_Sign", BM_PeerSign<peers::Secp256k1>);
  benchmark::RegisterBenchmark("secp256k1_Schnorr_Verify_1KiB", BM_PeerVerify<peers::Secp256k1>);
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);

  // Rate ratios: how many CF_PTOP (CF_CFS) per second for each peer signature
  // (verification) per second; above 1 means cfcrypt is faster.
  const double sodium_sign = reporter.Ns("Sodium_Sign");
  const double sodium_verify = reporter.Ns("Sodium_Verify_1KiB");
  const double ossl_sign = reporter.Ns("OpenSSL_Ed25519_Sign");
  const double ossl_verify = reporter.Ns("OpenSSL_Ed25519_Verify_1KiB");
  const double secp_sign = reporter.Ns("secp256k1_Schnorr_Sign");
  const double secp_verify = reporter.Ns("secp256k1_Schnorr_Verify_1KiB");
  std::printf("\nkernel in use by default: %s\n", cf::VariantInUseName(cf::MpKernelFamily()));
  std::printf("%-36s %8s %8s %9s %9s %9s %9s %9s %9s\n", "kernel", "PTOP us", "CFS us", "PTOP/sod",
              "PTOP/ossl", "PTOP/secp", "CFS/sod", "CFS/ossl", "CFS/secp");
  for (const std::string& name : names) {
    const double ptop = reporter.Ns("CF_PTOP/" + name);
    const double cfs = reporter.Ns("CF_CFS_1KiB/" + name);
    // Both values are divisors below, so a kernel without both timings gets no row.
    if (ptop <= 0 || cfs <= 0) continue;
    // Times are nanoseconds per call, so peer time over own time is the ratio of rates: 20000 ns
    // against 10000 ns prints 2.00, and the 10000 ns shows as 10.00 us. A peer that was not run
    // prints 0.00.
    std::printf("%-36s %8.2f %8.2f %9.2f %9.2f %9.2f %9.2f %9.2f %9.2f\n", name.c_str(), ptop / 1e3,
                cfs / 1e3, sodium_sign / ptop, ossl_sign / ptop, secp_sign / ptop,
                sodium_verify / cfs, ossl_verify / cfs, secp_verify / cfs);
  }
  std::remove(g_signed_file.c_str());
  benchmark::Shutdown();
  return 0;
}
