// Opening a protected key file at the default cost (Argon2id, 64 MiB, three
// passes, four lanes on four threads; then ChaCha20-Poly1305 over the
// container), beside libsodium's Argon2id with the same memory and passes
// (the same work, on the one lane libsodium fills), in alternating rounds:
//   build/native/bench_protected_open [ROUNDS]
// Prints each side's fastest and median round and their ratio; the open is
// meant to take well under a second.
#include <sodium.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/secret_memory.h"
#include "protected_file.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 7;
  if (rounds < 1 || sodium_init() < 0) return 2;
  std::ifstream in(CF_DEV_KEY_PATH, std::ios::binary);
  const std::vector<std::uint8_t> bare(std::istreambuf_iterator<char>(in), {});
  const std::string passphrase = "a passphrase of some length";
  const auto* pw = reinterpret_cast<const std::uint8_t*>(passphrase.data());
  const issuer::Argon2Params cost = issuer::kDefaultArgon2;
  std::vector<std::uint8_t> file;
  std::string error;
  if (!issuer::ProtectSecret(issuer::SecretKind::kContainer, bare.data(), bare.size(), pw,
                             passphrase.size(), cost, &file, &error)) {
    std::fprintf(stderr, "bench_protected_open: %s\n", error.c_str());
    return 1;
  }
  std::vector<double> ours;
  std::vector<double> theirs;
  for (int r = 0; r < rounds; ++r) {
    issuer::ProtectedHeader header;
    common::SecretBytes opened;
    Clock::time_point t = Clock::now();
    if (issuer::OpenProtected(file.data(), file.size(), pw, passphrase.size(), &header, &opened,
                              &error) != issuer::OpenResult::kOpened) {
      std::fprintf(stderr, "bench_protected_open: %s\n", error.c_str());
      return 1;
    }
    ours.push_back(Seconds(t));
    std::uint8_t key[32];
    t = Clock::now();
    // One lane: libsodium fills no more.
    if (crypto_pwhash(key, sizeof key, passphrase.data(), passphrase.size(), header.salt,
                      cost.passes, std::size_t{cost.memory_kib} * 1024,
                      crypto_pwhash_ALG_ARGON2ID13) != 0) {
      return 1;
    }
    theirs.push_back(Seconds(t));
  }
  const double our_best = *std::min_element(ours.begin(), ours.end());
  const double their_best = *std::min_element(theirs.begin(), theirs.end());
  std::printf("Argon2id t=%u m=%u KiB p=%u, %d rounds\n", cost.passes, cost.memory_kib, cost.lanes,
              rounds);
  std::printf("%-34s %10s %10s\n", "", "best ms", "median ms");
  std::printf("%-34s %10.1f %10.1f\n", "open a protected container", our_best * 1e3,
              Median(ours) * 1e3);
  std::printf("%-34s %10.1f %10.1f\n", "libsodium crypto_pwhash, 1 lane", their_best * 1e3,
              Median(theirs) * 1e3);
  std::printf("ratio (libsodium / open, above 1: the open is faster): best %.2f, median %.2f\n",
              their_best / our_best, Median(theirs) / Median(ours));
  return 0;
}
