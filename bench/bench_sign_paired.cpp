// CF_PTOP and CF_CFS against the peers' sign and verify (libsodium's and
// OpenSSL's Ed25519, libsecp256k1's Schnorr; bench/peers.h), timed in
// alternating batches: one short batch of each contender in turn, many times
// over, and the fastest batch of each kept. On a shared machine the load
// moves every mean (and libsodium's is taken after cfcrypt's in
// bench_sign_peers); the fastest of batches taken milliseconds apart is what
// the quietest moments gave both, so the ratio of the two minima is the
// steadiest figure a busy host allows. bench_sign_peers keeps the
// per-kernel table of means.
//   build/native/bench_sign_paired [BATCHES]     (400 by default)
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "cfcrypt.h"
#include "peers.h"

namespace {

constexpr std::size_t kFileContent = 1024;

std::vector<char> DevContainer() {
  std::ifstream f(CF_DEV_KEY_PATH, std::ios::binary);
  return std::vector<char>(std::istreambuf_iterator<char>(f), {});
}

// Microseconds per call of the fastest batch of `calls` calls.
template <class F>
double Batch(F f, int calls) {
  const auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < calls; ++i) f();
  const auto t1 = std::chrono::steady_clock::now();
  return std::chrono::duration<double, std::micro>(t1 - t0).count() / calls;
}

}  // namespace

int main(int argc, char** argv) {
  const int batches = argc > 1 ? std::atoi(argv[1]) : 400;
  const auto container = DevContainer();
  if (batches < 1 || container.size() != CF_KEY_CONTAINER_SIZE || sodium_init() < 0) {
    std::fprintf(stderr, "usage: bench_sign_paired [BATCHES] (needs devkeys/dev.key)\n");
    return 2;
  }
  // The 1 KiB signed file of CF_CFS.
  std::string content(kFileContent - 1, '\0');
  for (std::size_t i = 0; i < content.size(); ++i)
    content[i] = static_cast<char>('a' + (i * 7) % 26);
  char sig[CF_SIGNATURE_TEXT_SIZE];
  char* out = sig;
  if (CF_PTOP(container.data(), content.c_str(), &out) != 1) return 1;
  const char* dir = std::getenv("TMPDIR");
  const std::string path = std::string(dir != nullptr ? dir : "/tmp") + "/cfcrypt-bench-paired.txt";
  if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(content.data(), 1, content.size(), f);
    std::fwrite("\r\n; ", 1, 4, f);
    std::fwrite(sig, 1, std::strlen(sig), f);
    std::fclose(f);
  }
  if (CF_CFS(path.c_str()) != 1) return 1;
  peers::Sodium sodium;
  peers::OpenSsl openssl;
  peers::Secp256k1 secp;

  // Signing, then verification: cfcrypt first, then the three peers.
  const char* names[] = {"CF_PTOP",
                         "libsodium Ed25519 sign",
                         "OpenSSL Ed25519 sign",
                         "libsecp256k1 Schnorr sign",
                         "CF_CFS 1 KiB",
                         "libsodium Ed25519 verify 1 KiB",
                         "OpenSSL Ed25519 verify 1 KiB",
                         "libsecp256k1 Schnorr verify 1 KiB"};
  double best[8];
  for (double& b : best) b = 1e9;
  const auto keep = [&](int i, double us) {
    if (us < best[i]) best[i] = us;
  };
  int sink = 0;
  for (int b = 0; b < batches; ++b) {
    keep(0, Batch([&] { sink += CF_PTOP(container.data(), peers::kText, &out); }, 20));
    keep(1, Batch([&] { sink += sodium.Sign(); }, 20));
    keep(2, Batch([&] { sink += openssl.Sign(); }, 20));
    keep(3, Batch([&] { sink += secp.Sign(); }, 20));
    keep(4, Batch([&] { sink += CF_CFS(path.c_str()); }, 20));
    keep(5, Batch([&] { sink += sodium.Verify(); }, 20));
    keep(6, Batch([&] { sink += openssl.Verify(); }, 20));
    keep(7, Batch([&] { sink += secp.Verify(); }, 20));
  }
  std::remove(path.c_str());
  std::printf(
      "fastest of %d alternating batches of 20 calls (us per call); rate ratio = "
      "cfcrypt's calls a second over the peer's\n",
      batches);
  for (int i = 0; i < 8; ++i) {
    const int own = i < 4 ? 0 : 4;
    if (i == own) {
      std::printf("%-34s %8.2f\n", names[i], best[i]);
    } else {
      std::printf("%-34s %8.2f  rate ratio %.2f\n", names[i], best[i], best[i] / best[own]);
    }
  }
  return sink == -1 ? 1 : 0;
}
