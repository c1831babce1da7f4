// Does the commitment's time depend on the nonce? A dudect-style run (Reparaz,
// Balasch and Verbauwhede, "Dude, is my code constant time?", 2017): calls
// with nonces of two classes are interleaved at random, each call is timed,
// and Welch's t-test compares the two classes' times. |t| above 5 over many
// calls says the time depends on the class; below 5 says no dependence was
// found at that size.
//
// Class 0 is one fixed low-weight nonce (k = 1: a single window for the
// sliding-window power), class 1 a fresh random nonce per call. Two
// computations of g^k mod P are timed:
//   windowed  the former commitment, MpMultiExp's sliding windows (which
//             verification keeps for its public exponents) and the reduction
//   comb      SchnorrCommit: one masked scan of the comb table and one
//             product per digit
// each with the kernel set the process picks and with the 16-bit code.
//
//   build/native/bench_dudect [CALLS]      (100000 by default)
#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "mp/mont_kernel.h"
#include "mp/mp.h"
#include "mp/params.h"
#include "mp/schnorr.h"
#include "platform/variants.h"

namespace {

using Nonce = std::array<std::uint8_t, 18>;

void Windowed(const std::uint8_t* k, std::uint8_t* r) {
  const std::uint8_t zero[18] = {};
  std::uint16_t a[32];
  cf::MpMultiExp(a, k, nullptr, zero);
  cf::MpMontReduce(a, cf::kGroupP, cf::kGroupPMont, 32);
  cf::MpToBytes(a, 64, r);
}

void Comb(const std::uint8_t* k, std::uint8_t* r) {
  cf::SchnorrCommit(k, r);
}

struct Moments {
  double n = 0, mean = 0, m2 = 0;  // Welford
  void Add(double x) {
    n += 1;
    const double d = x - mean;
    mean += d / n;
    m2 += d * (x - mean);
  }
  double Variance() const { return n > 1 ? m2 / (n - 1) : 0; }
};

double Welch(const Moments& a, const Moments& b) {
  const double se = std::sqrt(a.Variance() / a.n + b.Variance() / b.n);
  return se > 0 ? (a.mean - b.mean) / se : 0;
}

struct Result {
  double mean0, mean1, t_all, t_cropped;
};

// Times `calls` calls of f, the class of each drawn at random beforehand.
// t_cropped leaves out the calls slower than the 90th percentile of all,
// which are mostly interrupted ones (dudect reports several such crops).
template <class F>
Result Run(F f, int calls, std::mt19937_64& rng) {
  std::vector<std::uint8_t> cls(static_cast<std::size_t>(calls));
  std::vector<Nonce> nonces(static_cast<std::size_t>(calls));
  for (int i = 0; i < calls; ++i) {
    cls[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(rng() & 1);
    Nonce& k = nonces[static_cast<std::size_t>(i)];
    if (cls[static_cast<std::size_t>(i)] == 0) {
      k = Nonce{1};
    } else {
      for (auto& b : k) b = static_cast<std::uint8_t>(rng());
    }
  }
  std::vector<double> ns(static_cast<std::size_t>(calls));
  std::uint8_t r[64];
  for (int i = 0; i < 200; ++i) f(nonces[static_cast<std::size_t>(i % calls)].data(), r);  // warm
  for (int i = 0; i < calls; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    f(nonces[static_cast<std::size_t>(i)].data(), r);
    const auto t1 = std::chrono::steady_clock::now();
    ns[static_cast<std::size_t>(i)] = std::chrono::duration<double, std::nano>(t1 - t0).count();
  }
  std::vector<double> sorted = ns;
  std::nth_element(sorted.begin(), sorted.begin() + calls * 9 / 10, sorted.end());
  const double crop = sorted[static_cast<std::size_t>(calls * 9 / 10)];
  Moments all[2], cropped[2];
  for (int i = 0; i < calls; ++i) {
    const double x = ns[static_cast<std::size_t>(i)];
    const int c = cls[static_cast<std::size_t>(i)];
    all[c].Add(x);
    if (x <= crop) cropped[c].Add(x);
  }
  return {all[0].mean, all[1].mean, Welch(all[0], all[1]), Welch(cropped[0], cropped[1])};
}

}  // namespace

int main(int argc, char** argv) {
  const int calls = argc > 1 ? std::atoi(argv[1]) : 100000;
  if (calls < 1000) {
    std::fprintf(stderr, "usage: bench_dudect [CALLS], at least 1000\n");
    return 2;
  }
  std::mt19937_64 rng(20261231);
  cf::VariantFamily& family = cf::MpKernelFamily();
  const std::size_t picked = cf::VariantInUse(family);
  std::printf("%d calls per line, class 0 k = 1, class 1 random k; |t| > 5: time depends on k\n",
              calls);
  std::printf("%-9s %-18s %12s %12s %9s %12s\n", "power", "kernel", "k=1 ns", "random ns", "|t|",
              "|t| <= p90");
  for (const std::size_t kernel : {picked, std::size_t{0}}) {
    cf::UseVariant(family, kernel);
    for (int method = 0; method < 2; ++method) {
      const Result res = method == 0 ? Run(Windowed, calls, rng) : Run(Comb, calls, rng);
      std::printf("%-9s %-18s %12.0f %12.0f %9.1f %12.1f\n", method == 0 ? "windowed" : "comb",
                  family.variants[kernel].name, res.mean0, res.mean1, std::fabs(res.t_all),
                  std::fabs(res.t_cropped));
    }
  }
  cf::RestoreVariant(family);
  return 0;
}
