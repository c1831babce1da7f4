// CF_PTOP and CF_CFS against libsodium's Ed25519 sign and verify, timed in
// alternating batches: one short batch of each contender in turn, many times
// over, and the fastest batch of each kept. On a shared machine the load
// moves every mean (and libsodium's is taken after cfcrypt's in
// bench_sign_peers); the fastest of batches taken milliseconds apart is what
// the quietest moments gave both, so the ratio of the two minima is the
// steadiest figure a busy host allows. bench_sign_peers keeps the
// per-kernel table of means.
//   build/native/bench_sign_paired [BATCHES]     (400 by default)
#include <sodium.h>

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

namespace {

constexpr const char* kText = "A text to sign";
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
  // The 1 KiB signed file of CF_CFS, and the same content for libsodium.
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
  unsigned char pk[crypto_sign_PUBLICKEYBYTES], sk[crypto_sign_SECRETKEYBYTES];
  unsigned char ssig[crypto_sign_BYTES];
  crypto_sign_keypair(pk, sk);
  const auto* msg = reinterpret_cast<const unsigned char*>(content.data());
  crypto_sign_detached(ssig, nullptr, msg, content.size(), sk);

  double best[4] = {1e9, 1e9, 1e9, 1e9};
  const auto keep = [&](int i, double us) {
    if (us < best[i]) best[i] = us;
  };
  int sink = 0;
  for (int b = 0; b < batches; ++b) {
    keep(0, Batch([&] { sink += CF_PTOP(container.data(), kText, &out); }, 20));
    keep(1, Batch([&] { crypto_sign_detached(ssig, nullptr, msg, 14, sk); }, 20));
    keep(2, Batch([&] { sink += CF_CFS(path.c_str()); }, 20));
    keep(3, Batch([&] { sink += crypto_sign_verify_detached(ssig, msg, content.size(), pk); }, 20));
  }
  std::remove(path.c_str());
  std::printf("fastest of %d alternating batches of 20 calls (us per call)\n", batches);
  std::printf("CF_PTOP %.2f  libsodium sign %.2f  rate ratio %.2f\n", best[0], best[1],
              best[1] / best[0]);
  std::printf("CF_CFS 1 KiB %.2f  libsodium verify 1 KiB %.2f  rate ratio %.2f\n", best[2], best[3],
              best[3] / best[2]);
  return sink == -1 ? 1 : 0;
}
